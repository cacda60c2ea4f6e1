/*
 * Checks two conversions against tables of inputs and expected results: numbers to screen text,
 * and fractional coordinates to whole ones.
 */
#include <gtest/gtest.h>

#include "runtime/TextScreen.h"

namespace morvel {
namespace {

TEST(ScreenNumbersTest, NumberTextHasASignPlaceDigitsAndATrailingBlank) {
  const struct {
    float value;
    // Zero takes a blank sign place like positives, and a fraction below one loses its leading
    // zero.
    const char* text;
  } cases[] = {{1, " 1 "},     {23, " 23 "},     {0, " 0 "}, {-4, "-4 "}, {9999999, " 9999999 "},
               {0.5f, " .5 "}, {2.25f, " 2.25 "}};
  for (const auto& c : cases) EXPECT_EQ(NumberText(c.value), c.text) << c.value;
}

TEST(ScreenNumbersTest, CoordinatesRoundToNearestWithTiesToEven) {
  const struct {
    float value;
    // Halves go to the even neighbour, so 2.5 gives 2 but 3.5 gives 4; 1e9 yields -1.
    int rounded;
  } cases[] = {{2.5f, 2}, {3.5f, 4}, {0.5f, 0}, {1.4999f, 1}, {-0.5f, 0}, {1e9f, -1}};
  for (const auto& c : cases) EXPECT_EQ(RoundCoordinate(c.value), c.rounded) << c.value;
}

}  // namespace
}  // namespace morvel
