// SPDX-License-Identifier: GPL-3.0-or-later
// Initialises the library's non-GUI part once for the whole unit test binary.
#include <gtest/gtest.h>

#include <wx/init.h>

#include <memory>

namespace {

class WxBaseEnvironment : public testing::Environment {
public:
    void SetUp() override { m_init = std::make_unique<wxInitializer>(); }
    void TearDown() override { m_init.reset(); }

private:
    std::unique_ptr<wxInitializer> m_init;
};

const auto* const registered = testing::AddGlobalTestEnvironment(new WxBaseEnvironment);

} // namespace
