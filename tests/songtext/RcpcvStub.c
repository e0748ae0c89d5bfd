/* A stand-in converter library for the binding's tests: every conversion answers the same small Standard
   MIDI File, and every call, load and unload is appended as one line to the file named by
   QUORVANE_RCPCV_STUB_LOG (when set), so a test sees what reached the library and when it was loaded.
   Built twice: complete, and without rcpcvGetSMFLength (RCPCV_STUB_WITHOUT_LENGTH).
   Plain C with static storage only, so that unloading the library really unmaps it. */

#include <inttypes.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "rcpcv/rcpcv.h"

/* Format 0, one track: title "Stub Song", copyright "(C) Stub", one note, End of Track. */
static const unsigned char kImage[] = {
    'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0,
    'M', 'T', 'r', 'k', 0, 0, 0, 38,
    0x00, 0xFF, 0x03, 9, 'S', 't', 'u', 'b', ' ', 'S', 'o', 'n', 'g',
    0x00, 0xFF, 0x02, 8, '(', 'C', ')', ' ', 'S', 't', 'u', 'b',
    0x00, 0x90, 0x3C, 0x64,
    0x83, 0x60, 0x80, 0x3C, 0x40,
    0x00, 0xFF, 0x2F, 0x00,
};

static const char kCopyright[] = "Stub converter (C) Quorvane tests";

/* Converter objects live in a small table. A handle is a slot number on top of a base that fills the
   upper half of a 64-bit value, so a handle cut to 32 bits on its way back is not found. */
enum { kSlots = 16 };
#if INTPTR_MAX > INT32_MAX
#define STUB_HANDLE_BASE ((intptr_t)0x7E5700000000LL)
#else
#define STUB_HANDLE_BASE ((intptr_t)0x7E570000L)
#endif

struct StubObject {
    int used;
    unsigned char* image;
    int32_t length;
};
static struct StubObject objects[kSlots];

static void logLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
static void logLine(const char* format, ...) {
    const char* path = getenv("QUORVANE_RCPCV_STUB_LOG");
    if (path == NULL || *path == '\0') return;
    FILE* log = fopen(path, "a");
    if (log == NULL) return;
    va_list args;
    va_start(args, format);
    vfprintf(log, format, args);
    va_end(args);
    fputc('\n', log);
    fclose(log);
}

__attribute__((constructor)) static void stubLoaded(void) { logLine("load"); }
__attribute__((destructor)) static void stubUnloaded(void) { logLine("unload"); }

static struct StubObject* find(rcpcv_handle handle) {
    const intptr_t slot = handle - STUB_HANDLE_BASE - 1;
    if (slot < 0 || slot >= kSlots || !objects[slot].used) return NULL;
    return &objects[slot];
}

static rcpcv_handle create(void) {
    for (int slot = 0; slot < kSlots; ++slot) {
        if (objects[slot].used) continue;
        unsigned char* image = malloc(sizeof kImage);
        if (image == NULL) return 0;
        memcpy(image, kImage, sizeof kImage);
        objects[slot].used = 1;
        objects[slot].image = image;
        objects[slot].length = (int32_t)sizeof kImage;
        return STUB_HANDLE_BASE + 1 + slot;
    }
    return 0;
}

/* Converts any path naming a file that can be opened. */
RCPCV_EXPORT rcpcv_handle RCPCV_CALL rcpcvConvertFile(const char* path, int32_t reserved1, int32_t reserved2,
                                                      int32_t reserved3, int32_t reserved4) {
    rcpcv_handle handle = 0;
    FILE* file = path != NULL && *path != '\0' ? fopen(path, "rb") : NULL;
    if (file != NULL) {
        fclose(file);
        handle = create();
    }
    logLine("ConvertFile %s %" PRId32 " %" PRId32 " %" PRId32 " %" PRId32 " -> %" PRIxPTR, path ? path : "(null)",
            reserved1, reserved2, reserved3, reserved4, (uintptr_t)handle);
    return handle;
}

/* Converts when data is not 0 and length is above 0. */
RCPCV_EXPORT rcpcv_handle RCPCV_CALL rcpcvConvertFileFromBuffer(intptr_t data, intptr_t length, intptr_t nameHint,
                                                                int32_t reserved1, int32_t reserved2,
                                                                int32_t reserved3, int32_t reserved4) {
    const rcpcv_handle handle = data != 0 && length > 0 ? create() : 0;
    logLine("ConvertFileFromBuffer %" PRIxPTR " %" PRIdPTR " %" PRIxPTR " %" PRId32 " %" PRId32 " %" PRId32
            " %" PRId32 " -> %" PRIxPTR,
            (uintptr_t)data, length, (uintptr_t)nameHint, reserved1, reserved2, reserved3, reserved4,
            (uintptr_t)handle);
    return handle;
}

RCPCV_EXPORT int32_t RCPCV_CALL rcpcvDeleteObject(rcpcv_handle converter) {
    struct StubObject* object = find(converter);
    logLine("DeleteObject %" PRIxPTR "%s", (uintptr_t)converter, object ? "" : " unknown");
    if (object == NULL) return 0;
    free(object->image);
    memset(object, 0, sizeof *object);
    return 1;
}

RCPCV_EXPORT int32_t RCPCV_CALL rcpcvSaveSMF(rcpcv_handle converter, intptr_t outputPath) {
    struct StubObject* object = find(converter);
    const char* path = (const char*)outputPath;
    logLine("SaveSMF %" PRIxPTR " %s%s", (uintptr_t)converter, path ? path : "(null)", object ? "" : " unknown");
    if (object == NULL || path == NULL) return 0;
    FILE* out = fopen(path, "wb");
    if (out == NULL) return 0;
    const size_t written = fwrite(object->image, 1, (size_t)object->length, out);
    const int closed = fclose(out);
    return written == (size_t)object->length && closed == 0 ? 1 : 0;
}

RCPCV_EXPORT intptr_t RCPCV_CALL rcpcvGetSMF(rcpcv_handle converter) {
    struct StubObject* object = find(converter);
    logLine("GetSMF %" PRIxPTR "%s", (uintptr_t)converter, object ? "" : " unknown");
    return object ? (intptr_t)object->image : 0;
}

#ifndef RCPCV_STUB_WITHOUT_LENGTH
RCPCV_EXPORT int32_t RCPCV_CALL rcpcvGetSMFLength(rcpcv_handle converter) {
    struct StubObject* object = find(converter);
    logLine("GetSMFLength %" PRIxPTR "%s", (uintptr_t)converter, object ? "" : " unknown");
    return object ? object->length : 0;
}
#endif

RCPCV_EXPORT int32_t RCPCV_CALL rcpcvGetOriginalFileType(rcpcv_handle converter) {
    struct StubObject* object = find(converter);
    logLine("GetOriginalFileType %" PRIxPTR "%s", (uintptr_t)converter, object ? "" : " unknown");
    return object ? RCPCV_TYPE_RCP : RCPCV_TYPE_NONE;
}

RCPCV_EXPORT int32_t RCPCV_CALL rcpcvGetVersionMajor(void) {
    logLine("GetVersionMajor");
    return 2;
}

RCPCV_EXPORT int32_t RCPCV_CALL rcpcvGetVersionMinor(void) {
    logLine("GetVersionMinor");
    return 5;
}

RCPCV_EXPORT intptr_t RCPCV_CALL rcpcvGetCopyright(void) {
    logLine("GetCopyright");
    return (intptr_t)kCopyright;
}
