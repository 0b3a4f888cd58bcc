// The class identifiers of the control's four property pages, in the order
// the control offers them, and the private one that gives a page the
// object behind a selected control. Pinned: containers keep them.
#pragma once

#include <guiddef.h>

namespace kolvar::com {

// {E9675C9D-EA63-4342-A8A1-7D450BDCC8E6}
inline constexpr GUID kCommPortPageId = {
    0xe9675c9d,
    0xea63,
    0x4342,
    {0xa8, 0xa1, 0x7d, 0x45, 0x0b, 0xdc, 0xc8, 0xe6}};
// {26A06191-01CB-45A6-967C-C54A6E0E7974}
inline constexpr GUID kWtNotifyPageId = {
    0x26a06191,
    0x01cb,
    0x45a6,
    {0x96, 0x7c, 0xc5, 0x4a, 0x6e, 0x0e, 0x79, 0x74}};
// {2A456849-673D-4DD7-B213-743F0E36098F}
inline constexpr GUID kStatNotifyPageId = {
    0x2a456849,
    0x673d,
    0x4dd7,
    {0xb2, 0x13, 0x74, 0x3f, 0x0e, 0x36, 0x09, 0x8f}};
// {4B9A9F3A-F85B-41EE-82B8-D08C3583E758}
inline constexpr GUID kUpdatesPageId = {
    0x4b9a9f3a,
    0xf85b,
    0x41ee,
    {0x82, 0xb8, 0xd0, 0x8c, 0x35, 0x83, 0xe7, 0x58}};

inline constexpr GUID kPageIds[] = {kCommPortPageId, kWtNotifyPageId,
                                    kStatNotifyPageId, kUpdatesPageId};

// Answered only by the control's own object, inside this DLL: the pointer
// it gives is the KolvarObject itself, with a reference.
// {5C0E8A31-6D2B-4F47-9E1A-3B7C2D9F0A64}
inline constexpr GUID kKolvarObjectId = {
    0x5c0e8a31,
    0x6d2b,
    0x4f47,
    {0x9e, 0x1a, 0x3b, 0x7c, 0x2d, 0x9f, 0x0a, 0x64}};

}  // namespace kolvar::com
