// KOLVAR_API marks what the Kolvar libraries export. They are built with
// hidden visibility, so a shared libkolvar or libkolvar_posix exports the
// public classes and functions of these headers and nothing of its insides.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define KOLVAR_API __attribute__((visibility("default")))
// A class nested in an exported one would be exported with it: the
// control's private side says it is not.
#define KOLVAR_INTERNAL __attribute__((visibility("hidden")))
#else
#define KOLVAR_API
#define KOLVAR_INTERNAL
#endif
