/* The vlx library through its public header only, as a C caller uses it:
 * the kill flag set from another thread (stop before the start, pause then
 * resume, pause then stop), progress reports with their user pointer, an
 * operation run from inside another's callback, the thread count, argument
 * checks, the error texts, and tag fields with binary values and flags.
 * Usage: api_test WAV_GENERATOR VLX_BINARY WORK_DIR */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vlx.h>

/* Drives the library's public calls on files in the work folder and counts each unmet expectation
   in failures instead of stopping, so one run can report many problems. main first makes a WAV
   file and its compressed form, and the tests share these two as inputs, while out and other are
   scratch names that get removed and rewritten. Because the names are shared, the tests run one
   after another, and a test that reads other has to fill it first. The exit code tells whether the
   count stayed at 0. */
static int failures = 0;

/* The do/while turns the macro into one statement, so it can follow an if without braces. The
   condition is evaluated once and may contain the call under test; the message arguments are
   evaluated only after a failure, so they must not do work the test depends on. */
#define CHECK(condition, ...)                                  \
    do {                                                       \
        if (!(condition)) {                                    \
            failures++;                                        \
            fprintf(stderr, "FAIL %s:%d: ", __FILE__, __LINE__); \
            fprintf(stderr, __VA_ARGS__);                      \
            fputc('\n', stderr);                               \
        }                                                      \
    } while (0)

/* Paths inside the work folder; `other` has room for a suffix to `out`. */
static char wav[1024], orq[1024], out[1024], other[1100];

/* The result is the status from system(): 0 means the shell ran the line and it succeeded. For two
   commands joined by && it means that both did. */
static int run(const char* command) { return system(command); }

/* Returns the size, or -1 if the file cannot be opened or read in full. The buffer belongs to the
   caller, even after a short read. If the file does not open, the pointer stays as it was, so
   callers set it to NULL first and can then free it in every case. */
static long file_bytes(const char* name, unsigned char** contents) {
    FILE* f = fopen(name, "rb");
    if (f == NULL) return -1;
    fseek(f, 0, SEEK_END);
    const long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    *contents = malloc(size > 0 ? (size_t)size : 1);
    const size_t got = fread(*contents, 1, (size_t)size, f);
    fclose(f);
    return got == (size_t)size ? size : -1;
}

/* Two missing files do not count as the same: a size of -1 on either side gives 0. A comparison
   therefore also proves that the operation wrote its output. */
static int same_files(const char* a, const char* b) {
    unsigned char *x = NULL, *y = NULL;
    const long n = file_bytes(a, &x), m = file_bytes(b, &y);
    /* The order matters. The size check keeps a failed read, whose pointer may be NULL, away from
       memcmp, and the equal sizes make n a valid length for both buffers. */
    const int same = n >= 0 && n == m && memcmp(x, y, (size_t)n) == 0;
    free(x);
    free(y);
    return same;
}

/* ---- progress and the kill flag ---- */

enum plan { PLAN_NONE, PLAN_PAUSE_THEN_RUN, PLAN_PAUSE_THEN_STOP };

/* State of one run, shared by the thread in the operation and the controller thread. flag and plan
   are set before the controller starts, and paused passes between the threads under lock. The
   report fields are written by the callback and read by the test after the operation has returned. */
struct session {
    vlx_kill_flag* flag;
    enum plan plan;
    int reports;
    int32_t last;
    /* Sticky: once a report was lower than the one before it, this stays 1 whatever follows. */
    int decreasing;
    int paused; /* set by the callback, under the lock */
    pthread_mutex_t lock;
    pthread_cond_t changed;
};

/* Records each report and, under a pausing plan, answers the first one by requesting a pause.
   Reports of 0, 500 and 400 would leave reports at 3, last at 400 and decreasing at 1. */
static void on_progress(int32_t value, void* user) {
    struct session* s = user;
    /* The first report has nothing to be compared with, hence the test on reports. Equal values in
       a row are accepted. */
    if (s->reports > 0 && value < s->last) s->decreasing = 1;
    s->last = value;
    s->reports++;
    /* reports has already been raised, so 1 means the first report. A later pause would find no
       controller left to end it. */
    if (s->plan != PLAN_NONE && s->reports == 1) {
        /* Asks for a pause from the operation's own thread; the controller
         * then decides from its thread how the pause ends. */
        vlx_kill_flag_set(s->flag, VLX_KILL_PAUSE);
        /* The controller is woken after the flag holds PAUSE. The other way round, its RUN or STOP
           could be overwritten by the PAUSE, and the operation would wait for a change that never
           comes. */
        pthread_mutex_lock(&s->lock);
        s->paused = 1;
        pthread_cond_signal(&s->changed);
        pthread_mutex_unlock(&s->lock);
    }
}

/* Sleeps until the callback has asked for the pause, then gives the flag its final value and ends.
   Testing paused in a loop covers a signal sent before this thread began to wait as well as a
   spurious wake-up. It needs an operation that reports at least once. */
static void* controller(void* user) {
    struct session* s = user;
    pthread_mutex_lock(&s->lock);
    while (!s->paused) pthread_cond_wait(&s->changed, &s->lock);
    pthread_mutex_unlock(&s->lock);
    vlx_kill_flag_set(s->flag, s->plan == PLAN_PAUSE_THEN_RUN ? VLX_KILL_RUN : VLX_KILL_STOP);
    return NULL;
}

/* The values index OP_NAMES, and test_kill_flag counts from the first to the last of them. A new
   operation has to keep the names in step and stay within the bounds of that loop. */
enum operation { OP_COMPRESS, OP_DECOMPRESS, OP_VERIFY, OP_CONVERT };
static const char* const OP_NAMES[] = {"compress", "decompress", "verify", "convert"};

/* Runs one operation on the shared files. Without a session the callback, its user pointer and the
   flag are all NULL; with one, the session is itself the user pointer that on_progress gets back. */
static int32_t start(enum operation op, struct session* s, int32_t threads) {
    vlx_progress_callback callback = s ? on_progress : NULL;
    vlx_kill_flag* flag = s ? s->flag : NULL;
    switch (op) {
    case OP_COMPRESS: return vlx_compress_file(wav, out, 2000, callback, s, flag, threads);
    case OP_DECOMPRESS: return vlx_decompress_file(orq, out, callback, s, flag, threads);
    /* Verifying has no output file, which is why test_kill_flag leaves it out of the byte
       comparison. */
    case OP_VERIFY: return vlx_verify_file(orq, callback, s, flag, threads);
    /* The input was made with -c1000, so 4000 is a real change of level. Asking for the level a
       file already has gives VLX_ERROR_SKIPPED, as test_arguments checks. */
    default: return vlx_convert_file(orq, out, 4000, callback, s, flag, threads);
    }
}

/* Takes four operations through five cases each, 20 runs, after one undisturbed run per operation.
   Runs expected to succeed must also match the undisturbed bytes; for stopped runs the result code
   and the direction of progress are checked. */
static void test_kill_flag(void) {
    static const struct {
        enum plan plan;
        int32_t before; /* the flag's value when the call starts */
        int32_t result;
    } cases[] = {
        {PLAN_NONE, VLX_KILL_RUN, VLX_OK},
        {PLAN_NONE, VLX_KILL_STOP, VLX_ERROR_USER_STOPPED_PROCESSING},
        {PLAN_NONE, 7, VLX_ERROR_USER_STOPPED_PROCESSING},
        {PLAN_PAUSE_THEN_RUN, VLX_KILL_RUN, VLX_OK},
        {PLAN_PAUSE_THEN_STOP, VLX_KILL_RUN, VLX_ERROR_USER_STOPPED_PROCESSING},
    };
    for (int op = OP_COMPRESS; op <= OP_CONVERT; op++) {
        /* What the operation writes undisturbed, to compare a resumed run with. */
        remove(out);
        /* The reference run passes 0 threads and the cases below pass 1, so the comparison also
           relies on output that does not depend on the thread count. */
        CHECK(start((enum operation)op, NULL, 0) == VLX_OK, "%s without a flag", OP_NAMES[op]);
        /* This replaces the name main gave to other, and the tests that run later go on using the
           new one. */
        snprintf(other, sizeof other, "%s.reference", out);
        /* After a verify there is nothing to rename, so the result is not looked at. */
        rename(out, other);
        for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
            /* Session, flag and lock are new for each case, so a STOP or a report count from one
               case cannot reach the next. */
            struct session s;
            memset(&s, 0, sizeof s);
            s.flag = vlx_kill_flag_create();
            s.plan = cases[i].plan;
            pthread_mutex_init(&s.lock, NULL);
            pthread_cond_init(&s.changed, NULL);
            /* The operation meets this value as it starts. The table expects 7 to end the run just
               as STOP does. */
            vlx_kill_flag_set(s.flag, cases[i].before);
            CHECK(vlx_kill_flag_get(s.flag) == cases[i].before, "flag reads back");
            pthread_t thread;
            /* The controller has to exist before the operation starts: start() does not return
               while the run is paused, so this thread could not release it. */
            if (s.plan != PLAN_NONE) pthread_create(&thread, NULL, controller, &s);
            /* With the earlier output gone, matching bytes can only come from this run. */
            remove(out);
            const int32_t result = start((enum operation)op, &s, 1);
            /* The join comes before paused is read and before the lock, the condition and the flag
               are destroyed, because the controller uses all of them. */
            if (s.plan != PLAN_NONE) pthread_join(thread, NULL);
            CHECK(result == cases[i].result, "%s, case %zu: %d, not %d", OP_NAMES[op], i,
                  (int)result, (int)cases[i].result);
            CHECK(!s.decreasing, "%s, case %zu: progress went back", OP_NAMES[op], i);
            if (cases[i].result == VLX_OK) {
                /* The last report is half a step short of the end; the steps
                 * of this file are under 1% each. */
                CHECK(s.last >= 99000 && s.last <= 100000, "%s, case %zu: last report %d",
                      OP_NAMES[op], i, (int)s.last);
                CHECK(op == OP_VERIFY || same_files(out, other),
                      "%s, case %zu: other bytes than an undisturbed run", OP_NAMES[op], i);
            }
            if (s.plan != PLAN_NONE) CHECK(s.paused, "%s, case %zu: never paused", OP_NAMES[op], i);
            pthread_cond_destroy(&s.changed);
            pthread_mutex_destroy(&s.lock);
            vlx_kill_flag_destroy(s.flag);
        }
        remove(other);
    }
    /* Destroying NULL must simply return, and reading NULL gives the same answer as a flag that
       lets the run go on. */
    vlx_kill_flag_destroy(NULL);
    CHECK(vlx_kill_flag_get(NULL) == VLX_KILL_RUN, "a missing flag reads run");
}

/* ---- an operation inside another's callback ---- */

struct nesting {
    /* inner_done limits the nesting to one run: the first outer report sets it, and later reports
       return before starting another. */
    int outer_reports, inner_reports, inner_done, misdirected;
    int32_t inner_result;
};

/* Both runs get the same struct as user pointer, so each callback has a counter of its own to keep
   the reports apart. */
static void inner_progress(int32_t value, void* user) {
    (void)value;
    struct nesting* n = user;
    n->inner_reports++;
}

/* The first report runs a complete verify inside the callback of the compress run, with a flag
   that already says STOP. Later reports are just counted. */
static void outer_progress(int32_t value, void* user) {
    (void)value;
    struct nesting* n = user;
    n->outer_reports++;
    if (n->inner_done) return;
    /* Set before the inner call, so that an outer report arriving during it could not start a
       second one. */
    n->inner_done = 1;
    vlx_kill_flag* stop = vlx_kill_flag_create();
    vlx_kill_flag_set(stop, VLX_KILL_STOP);
    /* The inner run is stopped at once: its flag must not leak into the
     * outer run, which goes on to the end. */
    n->inner_result = vlx_verify_file(orq, inner_progress, n, stop, 0);
    vlx_kill_flag_destroy(stop);
}

static void test_nested(void) {
    struct nesting n;
    memset(&n, 0, sizeof n);
    remove(out);
    /* This run has no flag of its own, so a result of stopped by the user would mean that the
       inner run's flag had reached it. */
    const int32_t result = vlx_compress_file(wav, out, 1000, outer_progress, &n, NULL, 0);
    CHECK(result == VLX_OK, "outer run: %d", (int)result);
    CHECK(n.inner_result == VLX_ERROR_USER_STOPPED_PROCESSING, "inner run: %d",
          (int)n.inner_result);
    /* The first report is the one that hosted the inner run, so a count of 2 shows that the outer
       run went on reporting afterwards. */
    CHECK(n.outer_reports >= 2, "outer reports after the inner run: %d", n.outer_reports);
}

/* ---- arguments ---- */

static void test_arguments(void) {
    /* The values lie below, between and above the levels used elsewhere in these tests, which are
       whole thousands from 1000 to 5000, and one is negative. */
    static const int32_t bad_levels[] = {0, 999, 1500, 7000, -2000};
    for (size_t i = 0; i < sizeof bad_levels / sizeof bad_levels[0]; i++) {
        CHECK(vlx_compress_file(wav, out, bad_levels[i], NULL, NULL, NULL, 0) ==
                  VLX_ERROR_INVALID_FUNCTION_PARAMETER, "compress level %d", (int)bad_levels[i]);
        CHECK(vlx_convert_file(orq, out, bad_levels[i], NULL, NULL, NULL, 0) ==
                  VLX_ERROR_INVALID_FUNCTION_PARAMETER, "convert level %d", (int)bad_levels[i]);
    }
    CHECK(vlx_compress_file(NULL, out, 2000, NULL, NULL, NULL, 0) ==
              VLX_ERROR_INVALID_FUNCTION_PARAMETER, "no input");
    CHECK(vlx_compress_file(wav, NULL, 2000, NULL, NULL, NULL, 0) ==
              VLX_ERROR_INVALID_FUNCTION_PARAMETER, "no output");
    CHECK(vlx_decompress_file(orq, NULL, NULL, NULL, NULL, 0) ==
              VLX_ERROR_INVALID_FUNCTION_PARAMETER, "decompress without output");
    CHECK(vlx_verify_file(NULL, NULL, NULL, NULL, 0) == VLX_ERROR_INVALID_FUNCTION_PARAMETER,
          "verify nothing");
    CHECK(vlx_verify_file(orq, NULL, NULL, NULL, -1) == VLX_ERROR_INVALID_FUNCTION_PARAMETER,
          "negative thread count");
    /* Every thread count writes the same bytes. */
    static const int32_t threads[] = {0, 1, 2, 64};
    remove(other);
    /* The reference for the loop below. The table contains 1 again, so two runs with the same
       count are compared too, and 64 asks for more threads than the input's four frames. */
    CHECK(vlx_compress_file(wav, other, 3000, NULL, NULL, NULL, 1) == VLX_OK, "one thread");
    for (size_t i = 0; i < sizeof threads / sizeof threads[0]; i++) {
        remove(out);
        CHECK(vlx_compress_file(wav, out, 3000, NULL, NULL, NULL, threads[i]) == VLX_OK &&
                  same_files(out, other), "%d threads", (int)threads[i]);
    }
    /* other still holds the one-thread output written at level 3000, so there is nothing to
       convert. Removing it any earlier would change the result. */
    CHECK(vlx_convert_file(other, out, 3000, NULL, NULL, NULL, 0) == VLX_ERROR_SKIPPED,
          "converting to the level a file has");

    int32_t error = 0;
    CHECK(vlx_open("", &error) == NULL && error == VLX_ERROR_BAD_PARAMETER, "empty name");
    CHECK(vlx_open(NULL, &error) == NULL && error == VLX_ERROR_BAD_PARAMETER, "no name");
    CHECK(vlx_open("no/such/file.orq", &error) == NULL && error == VLX_ERROR_INVALID_INPUT_FILE,
          "missing file: %d", (int)error);
    CHECK(vlx_open(wav, NULL) == NULL, "a WAV file is no compressed file");
    vlx_file* file = vlx_open(orq, &error);
    CHECK(file != NULL && error == VLX_OK, "open: %d", (int)error);
    /* The checks below need an open file, and the failure has already been counted. */
    if (file == NULL) return;
    unsigned char pcm[64];
    /* Starts at 5 so that reading 0 after the refused call shows that the call itself cleared it. */
    int32_t decoded = 5;
    CHECK(vlx_decode_blocks(file, -1, 1, pcm, &decoded) == VLX_ERROR_BAD_PARAMETER &&
              decoded == 0, "negative first block");
    CHECK(vlx_decode_blocks(file, 0, -1, pcm, &decoded) == VLX_ERROR_BAD_PARAMETER,
          "negative count");
    CHECK(vlx_decode_blocks(file, 0, 1, NULL, &decoded) == VLX_ERROR_BAD_PARAMETER, "no buffer");
    CHECK(vlx_decode_blocks(file, 0, 1, pcm, NULL) == VLX_ERROR_BAD_PARAMETER, "no count out");
    CHECK(vlx_get_properties(file, NULL) == VLX_ERROR_BAD_PARAMETER, "no properties");
    vlx_properties p;
    CHECK(vlx_get_properties(file, &p) == VLX_OK, "properties");
    /* A canonical WAV header takes 44 bytes: 4 cannot hold it, while the whole 64-byte buffer in
       the next check can. */
    CHECK(vlx_get_wav_header(file, pcm, 4) == VLX_ERROR_BAD_PARAMETER, "header buffer too small");
    CHECK(vlx_get_wav_header(file, pcm, sizeof pcm) == VLX_OK && memcmp(pcm, "RIFF", 4) == 0,
          "header");
    vlx_close(file);
    vlx_close(NULL);
}

/* ---- error texts ---- */

static void test_error_texts(void) {
    /* The texts are compared letter for letter, so rewording one in the library means changing it
       here as well. The last row covers a code that has no text of its own. */
    static const struct {
        int32_t code;
        const char* text;
    } cases[] = {
        {VLX_ERROR_UNDEFINED, "undefined"},
        {VLX_ERROR_IO_READ, "I/O read error"},
        {VLX_ERROR_INPUT_FILE_TOO_LARGE, "input file file too large"},
        {VLX_ERROR_INVALID_CHECKSUM, "invalid checksum"},
        {VLX_ERROR_UNSUPPORTED_FILE_VERSION, "unsuported file version"},
        {VLX_ERROR_LOADING_COMPRESSOR, "loading VLX.dll"},
        {VLX_ERROR_SKIPPED, "skipped..."},
        {VLX_ERROR_COMPRESS_TOO_MUCH_DATA, "ORQ compress too much data"},
        {VLX_OK, "no error"},
        {1015, "Unknown error code"},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++)
        CHECK(strcmp(vlx_error_text(cases[i].code), cases[i].text) == 0, "text of %d: %s",
              (int)cases[i].code, vlx_error_text(cases[i].code));
    CHECK(strcmp(vlx_version(), VLX_VERSION_STRING) == 0, "version %s", vlx_version());
}

/* ---- refused WAV files and their reasons ---- */

static void put16(unsigned char* p, unsigned v) { p[0] = v & 255; p[1] = (v >> 8) & 255; }
/* The low half goes first, which gives the little-endian order of RIFF files: 44100 is 0xAC44 and
   is stored as 44 AC 00 00. */
static void put32(unsigned char* p, unsigned long v) { put16(p, v & 0xFFFF); put16(p + 2, v >> 16); }

/* A 44-byte WAV header with the given format tag, channels and bits, and
 * 48 bytes of audio. */
static void write_wav(const char* name, unsigned tag, unsigned channels, unsigned bits,
                      const char* riff) {
    /* 44 bytes of header and 48 of audio, which stays zero, make 92. */
    unsigned char b[92] = {0};
    /* Bytes per block over all channels: 6 channels of 16 bits give 12. */
    const unsigned align = channels * bits / 8;
    memcpy(b, riff, 4);
    /* The RIFF size leaves out the eight bytes of the id and the size itself: 92 - 8 = 84. */
    put32(b + 4, sizeof b - 8);
    memcpy(b + 8, "WAVEfmt ", 8);
    put32(b + 16, 16);
    put16(b + 20, tag);
    put16(b + 22, channels);
    put32(b + 24, 44100);
    put32(b + 28, 44100ul * align);
    put16(b + 32, align);
    put16(b + 34, bits);
    memcpy(b + 36, "data", 4);
    put32(b + 40, 48);
    FILE* f = fopen(name, "wb");
    if (f) {
        fwrite(b, 1, sizeof b, f);
        fclose(f);
    }
}

/* Each row is a WAV file that has to be refused with its own code and text. The file of the last
   row stays in other after the loop and serves as the refused input of the calls that follow. */
static void test_refusal_reasons(void) {
    static const struct {
        unsigned tag, channels, bits;
        const char* riff;
        int32_t code;
        const char* reason;
    } cases[] = {
        {3, 2, 32, "RIFF", VLX_ERROR_INVALID_INPUT_FILE, "unsupported WAV: 32-bit float samples"},
        {1, 6, 16, "RIFF", VLX_ERROR_UNSUPPORTED_CHANNEL_COUNT,
         "unsupported WAV: 6 channels (mono and stereo only)"},
        {1, 1, 32, "RIFF", VLX_ERROR_UNSUPPORTED_BIT_DEPTH, "unsupported WAV: 32 bits per sample"},
        {1, 2, 16, "RIFX", VLX_ERROR_INVALID_INPUT_FILE, "not a WAV file (no RIFF/WAVE header)"},
    };
    char reason[128];
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        write_wav(other, cases[i].tag, cases[i].channels, cases[i].bits, cases[i].riff);
        remove(out);
        const int32_t result = vlx_compress_file_with_reason(other, out, 2000, NULL, NULL, NULL, 0,
                                                             reason, sizeof reason);
        CHECK(result == cases[i].code, "refusal %zu: code %d", i, (int)result);
        CHECK(strcmp(reason, cases[i].reason) == 0, "refusal %zu: reason '%s'", i, reason);
        /* Opening for reading tests whether the file exists. out was removed just before the call,
           so a file found here would come from the refused run. */
        CHECK(fopen(out, "rb") == NULL, "refusal %zu left an output", i);
    }
    /* A short buffer holds the start of the line, terminated. */
    char shortened[8];
    vlx_compress_file_with_reason(other, out, 2000, NULL, NULL, NULL, 0, shortened,
                                  sizeof shortened);
    /* Eight bytes hold seven characters of the text and the terminator. */
    CHECK(strcmp(shortened, "not a W") == 0, "shortened reason '%s'", shortened);
    /* Success leaves an empty line, also over an earlier reason. */
    CHECK(vlx_compress_file_with_reason(wav, out, 1000, NULL, NULL, NULL, 0, reason,
                                        sizeof reason) == VLX_OK && reason[0] == '\0',
          "reason after success '%s'", reason);
    /* The input is still the refused file, so the expected code also shows that the arguments are
       checked first; otherwise the answer would be the invalid input file of the last row. */
    CHECK(vlx_compress_file_with_reason(other, out, 2000, NULL, NULL, NULL, 0, NULL, 4) ==
              VLX_ERROR_INVALID_FUNCTION_PARAMETER,
          "a size without a buffer");
    remove(other);
}

/* ---- tag fields ---- */

static void test_tag(void) {
    remove(other);
    char command[4096];
    snprintf(command, sizeof command, "cp '%s' '%s'", orq, other);
    CHECK(run(command) == 0, "copy");
    vlx_file* file = vlx_open(other, NULL);
    CHECK(file != NULL, "open the copy");
    if (file == NULL) return;
    /* Zero bytes at the start and in the middle would cut the value short if it were handled as a
       C string. */
    const unsigned char binary[5] = {0, 1, 0, 255, 7};
    CHECK(vlx_tag_set(file, "Cover", binary, 5, 0x1234) == VLX_OK, "binary field");
    /* The refused calls must leave the stored Cover untouched: it is read back below with its 5
       bytes and flags 0x1234. */
    CHECK(vlx_tag_set(file, "Cover", NULL, 3, 0) == VLX_ERROR_BAD_PARAMETER, "no value");
    CHECK(vlx_tag_set(file, "Cover", binary, -1, 0) == VLX_ERROR_BAD_PARAMETER, "size -1");
    CHECK(vlx_tag_set_string(file, NULL, "x") == VLX_ERROR_BAD_PARAMETER, "no name");
    CHECK(vlx_tag_set_string(file, "Year", "2000") == VLX_OK, "text field");
    /* An empty text means removal, which vlx_tag_set_string reports as success even when there was
       no such field. It adds nothing to the count of 2 below. */
    CHECK(vlx_tag_set_string(file, "Gone", "") == VLX_OK, "removing an absent field");
    CHECK(vlx_tag_save(file, 0) == VLX_OK, "save");
    CHECK(vlx_tag_kind(file) == VLX_TAG_EXTENSIBLE, "kind after saving");
    CHECK(vlx_tag_field_count(file) == 2, "fields: %d", (int)vlx_tag_field_count(file));
    const void* value = NULL;
    int32_t bytes = 0, flags = 0;
    /* Indexes 0 and 1 rely on the fields coming back in the order in which they were set. */
    CHECK(vlx_tag_field_value(file, 0, &value, &bytes, &flags) == VLX_OK && bytes == 5 &&
              memcmp(value, binary, 5) == 0 && flags == 0x1234, "binary field read back");
    CHECK(vlx_tag_field_value(file, 2, &value, &bytes, NULL) == VLX_ERROR_BAD_PARAMETER,
          "past the list");
    CHECK(vlx_tag_field_name(file, 1) != NULL && strcmp(vlx_tag_field_name(file, 1), "Year") == 0,
          "second name");
    CHECK(vlx_tag_field_name(file, -1) == NULL, "negative index");

    static const struct {
        int32_t size;
        const char* copied;
    } cuts[] = {{0, NULL}, {1, ""}, {3, "20"}, {4, "200"}, {5, "2000"}, {64, "2000"}};
    for (size_t i = 0; i < sizeof cuts / sizeof cuts[0]; i++) {
        char buffer[64] = "untouched";
        /* The result is the full length, 4, whatever the buffer size, so a caller can see that a
           copy was cut: size 3 holds two characters and the terminator. Size 0 must leave the
           buffer alone. */
        CHECK(vlx_tag_get_string(file, "Year", buffer, cuts[i].size) == 4, "length, size %d",
              (int)cuts[i].size);
        CHECK(strcmp(buffer, cuts[i].copied ? cuts[i].copied : "untouched") == 0,
              "size %d copied '%s'", (int)cuts[i].size, buffer);
    }
    char buffer[8] = "x";
    /* The buffer starts as x, so an empty string shows that it is cleared even when no field is
       found. */
    CHECK(vlx_tag_get_string(file, "year", buffer, sizeof buffer) == -1 && buffer[0] == 0,
          "names are compared exactly");

    /* The saved file still decodes to the same WAV file. */
    vlx_properties p;
    /* Each field counts 8 bytes, its name with the terminator and its value. Cover takes 8 + 6 + 5
       = 19 and Year 8 + 5 + 5 = 18, its text counting one byte more than its four characters. With
       the 32 bytes in front the tag has 69. */
    CHECK(vlx_get_properties(file, &p) == VLX_OK && p.tag_bytes == 32 + (8 + 6 + 5) + (8 + 5 + 5),
          "tag bytes %d", (int)p.tag_bytes);
    vlx_close(file);
    remove(out);
    CHECK(vlx_decompress_file(other, out, NULL, NULL, NULL, 0) == VLX_OK && same_files(out, wav),
          "the tagged file decompresses to the WAV file");
    remove(other);
}

/* Returns 2 for wrong usage, and 1 when the input files could not be made or a check failed. */
int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s WAV_GENERATOR VLX_BINARY WORK_DIR\n", argv[0]);
        return 2;
    }
    snprintf(wav, sizeof wav, "%s/api.wav", argv[3]);
    snprintf(orq, sizeof orq, "%s/api.orq", argv[3]);
    snprintf(out, sizeof out, "%s/api.out", argv[3]);
    snprintf(other, sizeof other, "%s/api.other", argv[3]);
    /* At the 294912 blocks per frame that io_test.c expects, 900001 blocks are three full frames,
       884736 blocks, and 15265 more. */
    char command[4096];
    /* Three frames and a short last one: several progress reports. */
    snprintf(command, sizeof command, "'%s' '%s' --blocks 900001 --trailer 3 && '%s' '%s' '%s' -c1000",
             argv[1], wav, argv[2], wav, orq);
    if (run(command) != 0) {
        fprintf(stderr, "could not make the test files\n");
        return 1;
    }
    test_kill_flag();
    test_nested();
    test_arguments();
    test_error_texts();
    test_refusal_reasons();
    test_tag();
    remove(wav);
    remove(orq);
    remove(out);
    if (failures) fprintf(stderr, "%d checks failed\n", failures);
    return failures ? 1 : 0;
}
