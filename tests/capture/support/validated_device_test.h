#pragma once
// A GoogleTest fixture with one validated Vulkan device (VulkanTestDevice) for the whole suite: each test
// starts with no recorded messages and fails on any validation error recorded until its end; the suite
// fails when objects were left undestroyed on the device.
#include <gtest/gtest.h>

#include "vulkan_test_device.h"

template <class Param = bool>
class OnValidatedDevice : public ::testing::TestWithParam<Param> {
protected:
    static void SetUpTestSuite() { vulkan_ = new VulkanTestDevice(); }
    static void TearDownTestSuite()
    {
        vulkan_->ClearValidationMessages();
        vulkan_->Close();
        EXPECT_NO_VALIDATION_ERRORS(*vulkan_);
        delete vulkan_;
        vulkan_ = nullptr;
    }
    void SetUp() override
    {
        ASSERT_EQ(vulkan_->SetupError(), "");
        vulkan_->ClearValidationMessages();
    }
    void TearDown() override { EXPECT_NO_VALIDATION_ERRORS(*vulkan_); }

    static inline VulkanTestDevice* vulkan_ = nullptr;
};
