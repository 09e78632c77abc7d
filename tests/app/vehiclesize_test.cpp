// The vehicle size fields' texts in centimetres and inches, and the sizes read back from them.
#include <gtest/gtest.h>

#include <QString>

#include "vehiclesize.h"

namespace {

TEST(VehicleSize, TextsInCentimetresAreIntegersAndInInchesHaveTwoDecimals) {
    struct Case {
        int centimetres;
        bool inches;
        const char* text;
    };
    const Case cases[] = {
        {500, false, "500"},   {0, false, "0"},      {1200, false, "1200"},
        {500, true, "196.85"},  // 196.8504
        {250, true, "98.43"},   // 98.4252, rounded up
        {254, true, "100.00"},  {1200, true, "472.44"}, {0, true, "0.00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(svapp::vehicleSizeText(c.centimetres, c.inches), c.text)
            << c.centimetres << (c.inches ? " in inches" : " in centimetres");
    }
}

// Centimetres are read as a decimal integer (0 for anything else), inches as a number
// rounded to the nearest centimetre.
TEST(VehicleSize, FieldTextsAreReadBackInCentimetres) {
    struct Case {
        const char* text;
        bool inches;
        int centimetres;
    };
    const Case cases[] = {
        {"1200", false, 1200}, {"0450", false, 450}, {"abc", false, 0}, {"12.5", false, 0},
        {"", false, 0},
        {"196.85", true, 500},  // trunc(196.85 / 0.3937008 + 0.5)
        {"98.43", true, 250},   {"100", true, 254},  {"100.00", true, 254},
        {"12.5", true, 32},     // 31.75
        {"0.2", true, 1},       // 0.508
        {"0.19", true, 0},      // 0.483
        {"abc", true, 0},       {"", true, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(svapp::vehicleSizeCentimetres(c.text, c.inches), c.centimetres)
            << c.text << (c.inches ? " in inches" : " in centimetres");
    }
}

// Switching a size to inches and reading it back gives the same centimetres: two decimals
// of an inch are far finer than half a centimetre.
TEST(VehicleSize, EverySizeSurvivesTheSwitchToInches) {
    for (int centimetres = 0; centimetres <= 5000; ++centimetres) {
        ASSERT_EQ(svapp::vehicleSizeCentimetres(svapp::vehicleSizeText(centimetres, true), true),
                  centimetres);
        ASSERT_EQ(svapp::vehicleSizeCentimetres(svapp::vehicleSizeText(centimetres, false), false),
                  centimetres);
    }
}

}  // namespace
