#pragma once

#include <cstddef>
#include <cstdint>

// A number that scripts see as a global: the type codes ("got..."), the class flags ("goc...") and the pack
// loading states ("rls...").
struct TScriptConstant
{
    const char* mName;
    uint32_t mValue;
};

constexpr size_t kScriptConstantCount = 49;

// Every script constant, in the order the script manager defines them.
extern const TScriptConstant kScriptConstants[kScriptConstantCount];
