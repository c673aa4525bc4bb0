/*
 * DIRir32 - communications library for data-collection terminals.
 *
 * Every function returns a signed 32-bit result: 0 or a positive value (a
 * byte, a count, a setting, a length) is success, a negative value an error.
 * Records the caller passes in are laid out byte for byte as documented.
 */
#ifndef DIRIR32_H
#define DIRIR32_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define DIRIR_API __stdcall
#else
#define DIRIR_API
#endif

#if !defined(_WIN32) && defined(DIRIR_BUILDING)
#define DIRIR_EXPORT __attribute__((visibility("default")))
#else
#define DIRIR_EXPORT
#endif

#ifdef __cplusplus
#define DIRIR_NOEXCEPT noexcept
extern "C" {
#else
#define DIRIR_NOEXCEPT
#endif

#define DIRIR_FN(name) DIRIR_EXPORT int32_t DIRIR_API name

/* ======================================================================
 * Library version
 * ====================================================================== */

/* Writes "DIRir32 v2.36" and its NUL (14 bytes) into buffer; returns 14.
 * A null buffer gives -17. */
DIRIR_FN(QVComVersion)(char* buffer) DIRIR_NOEXCEPT;

/* ======================================================================
 * Port layer: Com...
 * ====================================================================== */

/* (port layer declarations) */

/* ======================================================================
 * Network master: QVnetm...
 * ====================================================================== */

/* (network master declarations) */

/* ======================================================================
 * Network master transfers
 * ====================================================================== */

/* (transfer declarations) */

/* ======================================================================
 * Radio network client: RFnet...
 * ====================================================================== */

/* (radio declarations) */

/* ======================================================================
 * XMODEM: XModem...
 * ====================================================================== */

/* (XMODEM declarations) */

/* ======================================================================
 * Data-file conversion: FQVBasicConv...
 * ====================================================================== */

/* (conversion declarations) */

/* ======================================================================
 * Extensions: device binding and the progress-dialog handler
 * ====================================================================== */

/* (extension declarations) */

#ifdef __cplusplus
}
#endif

#endif /* DIRIR32_H */
