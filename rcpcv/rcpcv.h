/* The RCP converter library's entry points: converts an RCP, R36, G36 or G18 sequencer file into a
   Standard MIDI File image in memory. Handles and pointers are pointer-sized; plain numbers are 32-bit.
   The file's type is told by its header, never by its name. Every entry point may be called from any
   thread; one converter object is used by one thread at a time. Nothing thrown inside the library
   crosses these functions: a failure is answered with 0 (or a null pointer). A handle that the library
   did not give out, or that was already deleted, is answered like 0. */
#ifndef QUORVANE_RCPCV_H
#define QUORVANE_RCPCV_H

#include <stdint.h>

#if defined(_WIN32)
#define RCPCV_CALL __stdcall
#define RCPCV_EXPORT __declspec(dllexport)
#else
#define RCPCV_CALL
#define RCPCV_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A converter object; 0 means none. */
typedef intptr_t rcpcv_handle;

/* Original file types (rcpcvGetOriginalFileType): RCP and R36 have the "RCM-PC98V2.0(C)COME ON MUSIC"
   header (R36 when it declares 36 tracks), G36 and G18 the "COME ON MUSIC RECOMPOSER RCP3.0" header
   (G18 when it declares 18 tracks). */
enum { RCPCV_TYPE_NONE = 0, RCPCV_TYPE_RCP = 1, RCPCV_TYPE_R36 = 2, RCPCV_TYPE_G36 = 3, RCPCV_TYPE_G18 = 4 };

/* Converts the file at path (NUL-terminated UTF-8). The four reserved values are 0
   (other values are ignored). Returns 0 when the file cannot be read, is larger than 64 MiB, or has no
   valid Recomposer header; a file whose tracks are damaged gives what could be read. */
RCPCV_EXPORT rcpcv_handle RCPCV_CALL rcpcvConvertFile(const char* path, int32_t reserved1, int32_t reserved2,
                                                      int32_t reserved3, int32_t reserved4);
/* Converts bytes in memory: data points at the file's bytes, length is their count, nameHint is a
   NUL-terminated file name or 0 (used only for messages; this library writes none). The four reserved
   values are 0. The bytes are not kept: the caller may free them when the call returns. Returns 0 as
   rcpcvConvertFile does, and when data is 0 or length is not above 0. */
RCPCV_EXPORT rcpcv_handle RCPCV_CALL rcpcvConvertFileFromBuffer(intptr_t data, intptr_t length, intptr_t nameHint,
                                                                int32_t reserved1, int32_t reserved2,
                                                                int32_t reserved3, int32_t reserved4);
/* Frees the converter object and its image. Returns 1, or 0 when the handle is not a live object. */
RCPCV_EXPORT int32_t RCPCV_CALL rcpcvDeleteObject(rcpcv_handle converter);
/* Writes the image to the file named by outputPath (a NUL-terminated UTF-8 path passed as a pointer value):
   first to a new file beside it, which is then renamed over the target, so that the target is either
   the old file or the whole new image. Returns 1 on success, 0 on failure. */
RCPCV_EXPORT int32_t RCPCV_CALL rcpcvSaveSMF(rcpcv_handle converter, intptr_t outputPath);
/* The Standard MIDI File image (format 1), valid and unchanged until rcpcvDeleteObject; 0 when there is
   none. Its length in bytes; 0 when there is none. */
RCPCV_EXPORT intptr_t RCPCV_CALL rcpcvGetSMF(rcpcv_handle converter);
RCPCV_EXPORT int32_t RCPCV_CALL rcpcvGetSMFLength(rcpcv_handle converter);
RCPCV_EXPORT int32_t RCPCV_CALL rcpcvGetOriginalFileType(rcpcv_handle converter);
/* The version, 1.0. */
RCPCV_EXPORT int32_t RCPCV_CALL rcpcvGetVersionMajor(void);
RCPCV_EXPORT int32_t RCPCV_CALL rcpcvGetVersionMinor(void);
/* A pointer to a static NUL-terminated copyright text. */
RCPCV_EXPORT intptr_t RCPCV_CALL rcpcvGetCopyright(void);

#ifdef __cplusplus
}
#endif

#endif
