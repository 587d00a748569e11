// Marks a definition of a function declared in uci.h as part of the
// library's interface (everything else is compiled hidden).
#pragma once

#define UCI_EXPORTED extern "C" __attribute__((visibility("default")))
