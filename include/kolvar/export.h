// Marks the library's public symbols; everything else stays hidden.
#pragma once

#define KOLVAR_API __attribute__((visibility("default")))
