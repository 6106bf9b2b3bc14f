// After every test all boards start over as at program start, so that no
// test sees what another left in registers that survive a load.
#include <gtest/gtest.h>

#include "mappers/bank.h"

namespace {

class ForgetBoardStates : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { board_forget_all_states(); }
};
const bool forget_after_each_test = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ForgetBoardStates);
    return true;
}();

}  // namespace
