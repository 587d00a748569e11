// A test on a fresh copy of the rova_net fixture package, read and changed
// through a context of its own, with the interposer's records cleared.
#pragma once

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "interpose.h"
#include "sandbox.h"

namespace rova_test {

class NetPackageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        interposed_reset();
        sandbox.install("rova_net");
        ctx = sandbox.open();
    }

    // rova_get_option on rova_net in this test's context.
    std::optional<std::string> read(const char *section, const char *option) {
        return take(rova_get_option(ctx.get(), "rova_net", section, option));
    }

    Sandbox sandbox;
    Context ctx;
};

} // namespace rova_test
