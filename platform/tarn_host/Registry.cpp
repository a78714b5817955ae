// Registry directory, cross-process name locks and the per-process pipe directory.
//
// A registered name is a file under <registry>/tasks on which the holder keeps an open file
// description lock (F_OFD_SETLK, shared). The kernel drops it when the descriptor is closed or
// the process dies; the file itself is never removed, so a prober always looks at the same
// inode as every holder.

#include "RegistryLock.h"

#include <native/task.h>
#include <tarn_host/registry.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

pthread_mutex_t gDirLock = PTHREAD_MUTEX_INITIALIZER;
char gRegistryDir[PATH_MAX];
char gPipeDir[PATH_MAX];

char gPrivateDir[PATH_MAX];
bool gNamedByEnvironment = false; // the registry in use is TARN_HOST_REGISTRY's

void removeDirectoryAndFiles(const std::string& path);

void removePrivateRegistry() {
    std::string root = gPrivateDir;
    removeDirectoryAndFiles(root + "/tasks");
    removeDirectoryAndFiles(root + "/pipes/" + std::to_string(getpid()));
    rmdir((root + "/pipes").c_str());
    rmdir(root.c_str());
}

// A new directory of this process's own, removed when it exits; false if none can be made.
bool makePrivateDirLocked() {
    if (gPrivateDir[0] != '\0')
        return true;
    snprintf(gPrivateDir, sizeof gPrivateDir, "/tmp/tarn-private-XXXXXX");
    if (!mkdtemp(gPrivateDir)) {
        gPrivateDir[0] = '\0';
        return false;
    }
    atexit(removePrivateRegistry);
    return true;
}

// The board's registry named by the environment, or else one of this process's own: each
// program is a simulated board of its own unless told to share one.
void setDefaultRegistryDirLocked() {
    const char* shared = getenv(TARN_HOST_REGISTRY_VARIABLE);
    gNamedByEnvironment = shared && shared[0] == '/';
    if (gNamedByEnvironment)
        snprintf(gRegistryDir, sizeof gRegistryDir, "%s", shared);
    else if (makePrivateDirLocked())
        snprintf(gRegistryDir, sizeof gRegistryDir, "%s", gPrivateDir);
    else
        snprintf(gRegistryDir, sizeof gRegistryDir, "/tmp/tarn-%u-%d",
                 static_cast<unsigned>(getuid()), static_cast<int>(getpid()));
}

const char* registryDirLocked() {
    if (gRegistryDir[0] == '\0')
        setDefaultRegistryDirLocked();
    return gRegistryDir;
}

// mkdir -p; returns 0 or a negative errno.
int makeDirectories(const std::string& path) {
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return -errno;
        if (slash == std::string::npos)
            return 0;
    }
}

// Names may hold any byte; file names keep letters, digits and a few marks and escape the rest
// as %XX, so "." and "/" can never reach the path.
std::string encodeName(const char* name) {
    std::string encoded;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(name); *c; ++c) {
        if ((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
            strchr("_-,:+=@", *c)) {
            encoded += static_cast<char>(*c);
        } else {
            char escape[4];
            snprintf(escape, sizeof escape, "%%%02X", *c);
            encoded += escape;
        }
    }
    return encoded;
}

std::string taskLockPath(const char* name) {
    pthread_mutex_lock(&gDirLock);
    std::string path = std::string(registryDirLocked()) + "/tasks/" + encodeName(name);
    pthread_mutex_unlock(&gDirLock);
    return path;
}

struct flock wholeFileLock(short type) {
    struct flock lock{};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return lock;
}

void removeDirectoryAndFiles(const std::string& path) {
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
                unlink((path + "/" + entry->d_name).c_str());
        }
        closedir(dir);
    }
    rmdir(path.c_str());
}

// Pipe directories are named after their process; those of processes that no longer exist are
// left-overs of a crash.
void removeDeadPipeDirs(const std::string& parent) {
    DIR* dir = opendir(parent.c_str());
    if (!dir)
        return;
    while (dirent* entry = readdir(dir)) {
        char* end;
        long pid = strtol(entry->d_name, &end, 10);
        if (*end == '\0' && pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            removeDirectoryAndFiles(parent + "/" + entry->d_name);
    }
    closedir(dir);
}

void removeOwnPipeDir() {
    pthread_mutex_lock(&gDirLock);
    if (gPipeDir[0] != '\0')
        rmdir(gPipeDir);
    pthread_mutex_unlock(&gDirLock);
}

} // namespace

namespace tarn_platform {

int registryHold(const char* name) {
    std::string path = taskLockPath(name);
    int made = makeDirectories(path.substr(0, path.rfind('/')));
    if (made != 0)
        return made;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return -errno;
    // A shared lock: a prober never takes one, so this only waits if the kernel is busy.
    struct flock lock = wholeFileLock(F_RDLCK);
    if (fcntl(fd, F_OFD_SETLKW, &lock) != 0) {
        int error = errno;
        close(fd);
        return -error;
    }
    return fd;
}

bool registryHeldElsewhere(const char* name) {
    int fd = open(taskLockPath(name).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct flock lock = wholeFileLock(F_WRLCK);
    bool held = fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    close(fd);
    return held;
}

} // namespace tarn_platform

extern "C" void tarn_host_set_registry_dir(const char* directory) {
    pthread_mutex_lock(&gDirLock);
    if (directory) {
        snprintf(gRegistryDir, sizeof gRegistryDir, "%s", directory);
        gNamedByEnvironment = false;
    } else {
        setDefaultRegistryDirLocked();
    }
    gPipeDir[0] = '\0';
    pthread_mutex_unlock(&gDirLock);
}

extern "C" const char* tarn_host_use_private_registry(void) {
    pthread_mutex_lock(&gDirLock);
    bool made = makePrivateDirLocked();
    pthread_mutex_unlock(&gDirLock);
    if (!made)
        return nullptr;
    tarn_host_set_registry_dir(gPrivateDir);
    return gPrivateDir;
}

extern "C" void tarn_host_explain_taken_board(void) {
    pthread_mutex_lock(&gDirLock);
    registryDirLocked();
    bool named = gNamedByEnvironment;
    pthread_mutex_unlock(&gDirLock);
    if (!named)
        return;
    printf("The simulated board of %s=%s is in use. Unset %s to run a board of this "
           "program's own, or name another directory.\n",
           TARN_HOST_REGISTRY_VARIABLE, tarn_host_registry_dir(), TARN_HOST_REGISTRY_VARIABLE);
}

extern "C" const char* tarn_host_registry_dir(void) {
    pthread_mutex_lock(&gDirLock);
    const char* directory = registryDirLocked();
    pthread_mutex_unlock(&gDirLock);
    return directory;
}

extern "C" const char* tarn_host_pipe_dir(void) {
    pthread_mutex_lock(&gDirLock);
    if (gPipeDir[0] == '\0') {
        std::string parent = std::string(registryDirLocked()) + "/pipes";
        snprintf(gPipeDir, sizeof gPipeDir, "%s/%d", parent.c_str(), static_cast<int>(getpid()));
        if (makeDirectories(gPipeDir) == 0)
            removeDeadPipeDirs(parent);
        static bool atExitSet = false;
        if (!atExitSet)
            atexit(removeOwnPipeDir);
        atExitSet = true;
    }
    pthread_mutex_unlock(&gDirLock);
    return gPipeDir;
}
