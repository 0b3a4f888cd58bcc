// KOLVAR_API marks what the core library exports, KOLVAR_PLATFORM_API what a
// platform library (the POSIX or the Windows host and components) exports.
// They are built with hidden visibility, so a shared library exports the
// public classes and functions of these headers and nothing of its insides.
// On Windows a DLL exports what is marked and its users import it; users of
// the static libraries define KOLVAR_STATIC (their CMake targets do).
#pragma once

#if defined(_WIN32)
#if defined(KOLVAR_STATIC)
#define KOLVAR_API
#define KOLVAR_PLATFORM_API
#else
#if defined(KOLVAR_BUILDING_CORE)
#define KOLVAR_API __declspec(dllexport)
#else
#define KOLVAR_API __declspec(dllimport)
#endif
#if defined(KOLVAR_BUILDING_PLATFORM)
#define KOLVAR_PLATFORM_API __declspec(dllexport)
#else
#define KOLVAR_PLATFORM_API __declspec(dllimport)
#endif
#endif
#define KOLVAR_INTERNAL
#elif defined(__GNUC__) || defined(__clang__)
#define KOLVAR_API __attribute__((visibility("default")))
#define KOLVAR_PLATFORM_API KOLVAR_API
// A class nested in an exported one would be exported with it: the
// control's private side says it is not.
#define KOLVAR_INTERNAL __attribute__((visibility("hidden")))
#else
#define KOLVAR_API
#define KOLVAR_PLATFORM_API
#define KOLVAR_INTERNAL
#endif
