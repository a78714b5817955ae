/* Buffered file logger: records floats from the audio task into files without file I/O in
 * real time.
 *
 * `log` only stores values in the instance's ring; one writer task shared by every
 * instance wakes every millisecond and turns the stored values into text lines (each value
 * formatted by one piece of the instance's format) or raw 32-bit floats. A text file is
 * framed by a header and a footer, by default "variable=[\n" and "];\n". The writer starts
 * with the first `log` (or `startThread`) and ends when the stop flag is set or
 * `stopThread` is called, after a final flush, the footers and closing every file.
 *
 * Typical use, in `setup`: init, then setFileType(writeFileText) and setFormat (or
 * setFileType(writeFileBinary)), optionally header, footer and echo; then `log` from
 * `render`. Every instance stays registered (and must stay alive) until the writer ends.
 * An instance initialised while the writer runs is served from its first `log` on (it gets
 * no header): configure it completely before that.
 */
#ifndef QUELL_API_WRITE_FILE_H
#define QUELL_API_WRITE_FILE_H

#include "AuxiliaryTask.h"
#include "RealtimeSafe.h"
#include "SpscRing.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

enum WriteFileType {
    writeFileBinary = 0,
    writeFileText = 1,
};

class WriteFile {
public:
    WriteFile();
    /* Releases memory only; neither writes nor closes the file. */
    ~WriteFile();
    WriteFile(const WriteFile&) = delete;
    WriteFile& operator=(const WriteFile&) = delete;

    /* Configuration, before the first `log`. */

    /* Opens the file for writing (a message on standard error names the file and the
     * reason when it cannot be opened; the instance then writes nothing to disk), sets the
     * defaults, registers the instance and creates the writer task on first use. */
    void init(const char* filename);
    /* Binary also sets one value per line and replaces the ring (100000 floats). */
    void setFileType(WriteFileType newFileType);
    /* Splits the format into tokens of one conversion each (with the text around it) and
     * replaces the ring. Every conversion must be a floating-point one (%f %F %e %E %g %G
     * %a %A with flags, width and precision; "%%" is literal text); any other format is
     * refused with a message on standard error and the instance then logs nothing. */
    void setFormat(const char* newFormat);
    /* Values per text line; replaces the ring (lineLength x 100000 floats). */
    void setLineLength(int newLineLength);
    void setEcho(bool newEcho);
    /* Echo every n-th text; 0 turns echo off. */
    void setEchoInterval(int n);
    /* Every '%' of the header becomes a space; the footer is kept as given. */
    void setHeader(const char* newHeader);
    void setFooter(const char* newFooter);

    /* Audio task (any one producer): stores the value; never waits. A value that finds the
     * ring full is dropped (the "pointers crossed" warning came as it filled). The first
     * `log` of the program schedules the writer, which starts its task if `startThread` has
     * not. */
    void log(float value) TARN_NONBLOCKING;
    void log(const float* values, int count) TARN_NONBLOCKING;

    /* Caller's thread, may block: echoes the text and, in text mode, writes it at once. */
    void print(const char* text);

    /* Writer task: forms one text line from the ring and emits it. */
    void writeLine();
    /* Writer task: one pass for this instance; `flush` also writes every value left. */
    void writeOutput(bool flush);
    void writeHeader();
    void writeFooter();

    /* Producer or writer: free fraction of the ring, 1 - waiting / capacity. */
    float getBufferStatus() TARN_NONBLOCKING;
    /* Producer or writer: values waiting for this mode's reader. */
    int getOffset() TARN_NONBLOCKING;
    /* Any thread: slots from ring position `pointer` up to the next one `log` fills. */
    int getOffsetFromPointer(int pointer) TARN_NONBLOCKING;
    /* Frees *target and replaces it by a heap copy of text. */
    static void allocateAndCopyString(const char* text, char** target);

    /* The writer task's body: serves the instances registered before it started, and each
     * one registered later from its first `log`. */
    static void run();
    static void staticConstructor();
    /* Schedules the writer task (starting it if needed). */
    static void startThread();
    /* Asks the writer to finish: final flush, footers, files closed. */
    static void stopThread();
    static bool threadShouldExit() TARN_NONBLOCKING;
    static bool isThreadRunning() TARN_NONBLOCKING;
    static int getNumInstances();
    /* Main thread while no writer runs: every registered instance, in order of init. */
    static void writeAllOutputs(bool flush);
    static void writeAllHeaders();
    static void writeAllFooters();
    /* Replaces every '%' by a space, in place. */
    static void sanitizeString(char* text);

private:
    void replaceRing();
    void clearFormat();
    void echoText(const char* text);
    int ringLength() const TARN_NONBLOCKING;
    int waitingForLines();
    bool formLine();
    void releaseValues(size_t count);
    bool writeBinaryBlocks();
    bool flushBinaryValues();
    static AuxiliaryTask writerTask() TARN_NONBLOCKING;
    static void forgetDeletedWriter();
    void registerInstance();
    static void adoptRegistered(bool all);
    template <typename Action> static void forEachRegistered(bool servedOnly, Action action);

    static bool staticConstructed;
    static std::atomic<bool> threadRunning;
    static std::atomic<bool> threadIsExiting;
    static AuxiliaryTask writeAllFilesTask;
    // The auxiliary-task generation in which writeAllFilesTask was created.
    static unsigned writerGeneration;
    // Set by every init, read by the writer between passes.
    static std::atomic<int> sleepTimeMs;
    // Every initialised instance in order of init: an append-only list that init extends
    // (each node published with a release store) while the writer may be walking it.
    struct Registration;
    static std::atomic<Registration*> firstRegistration;
    static Registration* lastRegistration;
    static std::atomic<int> registrationCount;

    bool echo;
    int echoCount;
    int echoInterval;
    char* header;
    char* footer;
    char* lineBuffer;
    int lineBufferLength;
    // The values: `log` is the producer, the writer task the consumer (text lines in text
    // mode, binary blocks in binary mode). Null when there is no ring.
    std::unique_ptr<tarn::SpscRing<float>> ring;
    // Binary mode with echo: how many waiting values the echo has already formatted.
    size_t echoedAhead;
    // Set (release) by the first `log`: from then on a writer that started before this
    // instance was registered serves it too.
    std::atomic<bool> handedOver;
    char* format;
    int lineLength;
    WriteFileType fileType;
    FILE* file;
    // The path `init` opened, for the messages.
    char* path;
    std::vector<std::string> formatTokens;
};

#endif
