/*
 * outside_call.h - the calling convention of the product's outside
 * libraries: stdcall on 32-bit Windows (the callee removes the arguments),
 * the platform's default elsewhere. The multiplexer's MxAddBuffer is the one
 * exception: it keeps the C convention.
 */
#ifndef QUINDEL_EXTERN_OUTSIDE_CALL_H
#define QUINDEL_EXTERN_OUTSIDE_CALL_H

#if defined(_WIN32) && !defined(_WIN64)
#define OUTSIDE_CALL __stdcall
#else
#define OUTSIDE_CALL
#endif

#if defined(_WIN32) && defined(QUINDEL_COMPANION_EXPORTS)
#define OUTSIDE_API __declspec(dllexport) /* a companion DLL's own exports */
#elif defined(_WIN32)
#define OUTSIDE_API
#else
#define OUTSIDE_API __attribute__((visibility("default")))
#endif

#endif
