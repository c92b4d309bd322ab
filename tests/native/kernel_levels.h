// A fixture that runs each case with one kernel level swapped into the library's table, and the
// instantiation over every level (cases of a level this CPU lacks are skipped).
#ifndef ZURO_TESTS_KERNEL_LEVELS_H
#define ZURO_TESTS_KERNEL_LEVELS_H

#include <gtest/gtest.h>

#include <string>

#include "bit_array/kernels.h"

namespace zt {

class AtKernelLevel : public ::testing::TestWithParam<zuro::KernelLevel> {
 protected:
  void SetUp() override {
    const zuro::Kernels* k = zuro::kernels_for(GetParam());
    if (k == nullptr) GTEST_SKIP() << "this CPU lacks the level";
    saved_ = zuro::kernels;
    zuro::kernels = *k;
  }
  void TearDown() override {
    if (zuro::kernels_for(GetParam()) != nullptr) zuro::kernels = saved_;
  }
  zuro::Kernels saved_{};
};

inline std::string LevelName(const ::testing::TestParamInfo<zuro::KernelLevel>& info) {
  static const char* names[] = {"plain", "popcnt", "avx2", "avx512bw", "avx512vpopcntdq"};
  return names[int(info.param)];
}

}  // namespace zt

#define ZT_INSTANTIATE_AT_EVERY_KERNEL_LEVEL(Suite)                                           \
  INSTANTIATE_TEST_SUITE_P(Levels, Suite,                                                     \
                           ::testing::Values(zuro::KernelLevel::kPlain,                       \
                                             zuro::KernelLevel::kPopcnt,                      \
                                             zuro::KernelLevel::kAvx2,                        \
                                             zuro::KernelLevel::kAvx512bw,                    \
                                             zuro::KernelLevel::kAvx512Vpopcntdq),            \
                           ::zt::LevelName)

#endif  // ZURO_TESTS_KERNEL_LEVELS_H
