// Registry directory, cross-process name locks and the per-process pipe directory.
//
// A registered name is a file under <registry>/tasks on which the holder keeps an open file
// description lock (F_OFD_SETLK, shared). The kernel drops it when the descriptor is closed or
// the process dies; the file itself is never removed, so a prober always looks at the same
// inode as every holder.

#include "RegistryLock.h"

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

void setDefaultRegistryDir() {
    const char* machine = getenv(TARN_HOST_REGISTRY_VARIABLE);
    if (machine && machine[0] == '/')
        snprintf(gRegistryDir, sizeof gRegistryDir, "%s", machine);
    else
        snprintf(gRegistryDir, sizeof gRegistryDir, "/tmp/tarn-%u",
                 static_cast<unsigned>(getuid()));
}

const char* registryDirLocked() {
    if (gRegistryDir[0] == '\0')
        setDefaultRegistryDir();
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
    struct flock lock {};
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

char gPrivateDir[PATH_MAX];

void removePrivateRegistry() {
    std::string root = gPrivateDir;
    removeDirectoryAndFiles(root + "/tasks");
    removeDirectoryAndFiles(root + "/pipes/" + std::to_string(getpid()));
    rmdir((root + "/pipes").c_str());
    rmdir(root.c_str());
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
    if (directory)
        snprintf(gRegistryDir, sizeof gRegistryDir, "%s", directory);
    else
        setDefaultRegistryDir();
    gPipeDir[0] = '\0';
    pthread_mutex_unlock(&gDirLock);
}

extern "C" const char* tarn_host_use_private_registry(void) {
    if (gPrivateDir[0] == '\0') {
        snprintf(gPrivateDir, sizeof gPrivateDir, "/tmp/tarn-private-XXXXXX");
        if (!mkdtemp(gPrivateDir))
            return nullptr;
        atexit(removePrivateRegistry);
    }
    tarn_host_set_registry_dir(gPrivateDir);
    return gPrivateDir;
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
