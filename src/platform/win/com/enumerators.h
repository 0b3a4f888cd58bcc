// The enumerations of connection points and of connections: a snapshot of
// the items taken when the enumerator is made, each item AddRef'd while the
// enumerator holds it and again for every caller that receives one.
#pragma once

#include <ocidl.h>
#include <windows.h>

#include <vector>

namespace kolvar::com {

// points: the container's connection points (held while it lives).
HRESULT EnumeratePoints(const std::vector<IConnectionPoint*>& points,
                        IEnumConnectionPoints** out);
// connections: the sinks with their cookies.
HRESULT EnumerateConnections(const std::vector<CONNECTDATA>& connections,
                             IEnumConnections** out);

}  // namespace kolvar::com
