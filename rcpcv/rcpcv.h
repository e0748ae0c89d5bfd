/* The RCP converter library's entry points: converts an RCP, R36, G36 or G18 sequencer file into a
   Standard MIDI File image in memory. Handles and pointers are pointer-sized; plain numbers are 32-bit. */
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

/* Original file types (rcpcvGetOriginalFileType). */
enum { RCPCV_TYPE_NONE = 0, RCPCV_TYPE_RCP = 1, RCPCV_TYPE_R36 = 2, RCPCV_TYPE_G36 = 3, RCPCV_TYPE_G18 = 4 };

/* Converts the file at path (NUL-terminated, the system's encoding). The four reserved values are 0.
   Returns 0 when the file cannot be read or converted. */
RCPCV_EXPORT rcpcv_handle RCPCV_CALL rcpcvConvertFile(const char* path, int32_t reserved1, int32_t reserved2,
                                                      int32_t reserved3, int32_t reserved4);
/* Converts bytes in memory: data points at the file's bytes, length is their count, nameHint is a
   NUL-terminated file name or 0 (used only for messages). The four reserved values are 0. */
RCPCV_EXPORT rcpcv_handle RCPCV_CALL rcpcvConvertFileFromBuffer(intptr_t data, intptr_t length, intptr_t nameHint,
                                                                int32_t reserved1, int32_t reserved2,
                                                                int32_t reserved3, int32_t reserved4);
/* Frees the converter object and its image. */
RCPCV_EXPORT int32_t RCPCV_CALL rcpcvDeleteObject(rcpcv_handle converter);
/* Writes the image to the file named by outputPath (a NUL-terminated path passed as a pointer value).
   Returns 1 on success, 0 on failure. */
RCPCV_EXPORT int32_t RCPCV_CALL rcpcvSaveSMF(rcpcv_handle converter, intptr_t outputPath);
/* The Standard MIDI File image, valid until rcpcvDeleteObject; 0 when there is none. */
RCPCV_EXPORT intptr_t RCPCV_CALL rcpcvGetSMF(rcpcv_handle converter);
RCPCV_EXPORT int32_t RCPCV_CALL rcpcvGetSMFLength(rcpcv_handle converter);
RCPCV_EXPORT int32_t RCPCV_CALL rcpcvGetOriginalFileType(rcpcv_handle converter);
RCPCV_EXPORT int32_t RCPCV_CALL rcpcvGetVersionMajor(void);
RCPCV_EXPORT int32_t RCPCV_CALL rcpcvGetVersionMinor(void);
/* A pointer to a static NUL-terminated copyright text. */
RCPCV_EXPORT intptr_t RCPCV_CALL rcpcvGetCopyright(void);

#ifdef __cplusplus
}
#endif

#endif
