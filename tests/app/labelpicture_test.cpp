// A picture centred in a label: the size it is drawn at, and which source-image pixel lies
// under a position of the label.
#include <gtest/gtest.h>

#include <QPoint>
#include <QSize>

#include "labelpicture.h"

namespace {

// Width capped by the label (never enlarged), height from the aspect ratio in integer
// arithmetic, capped by the label (the picture is then stretched).
TEST(LabelPicture, APictureFitsTheLabelsWidthAndIsCappedByItsHeight) {
    struct Case {
        QSize image, label, drawn;
    };
    const Case cases[] = {
        {{1920, 1080}, {600, 300}, {600, 300}},  // 600 * 1080 / 1920 = 337, capped at 300
        {{1920, 1080}, {600, 400}, {600, 337}},
        {{320, 240}, {600, 400}, {320, 240}},    // smaller than the label: drawn as it is
        {{1280, 720}, {900, 700}, {900, 506}},   // 506.25, truncated
        {{1000, 333}, {500, 500}, {500, 166}},   // 166.5, truncated
        {{720, 1280}, {600, 400}, {600, 400}},   // 1066, capped
        {{960, 1080}, {700, 800}, {700, 787}},
        {{20, 20}, {100, 100}, {20, 20}},
        {{60000, 50000}, {50000, 90000}, {50000, 41666}},  // 50000 * 50000 exceeds an int
    };
    for (const Case& c : cases) {
        EXPECT_EQ(svapp::fittedPictureSize(c.image, c.label), c.drawn)
            << c.image.width() << "x" << c.image.height() << " on " << c.label.width() << "x"
            << c.label.height();
    }
}

// A 1280 x 720 image drawn 900 x 506 into a 900 x 700 label lies 97 pixels below the label's
// top; a label position maps to 1280 / 900 and 720 / 506 of its picture position, truncated.
// The picture's corner is truncated toward zero also when the label has become smaller than
// the picture.
TEST(LabelPicture, LabelPositionsMapToSourcePixelsOnThePictureOnly) {
    struct Case {
        QSize label;
        QSize picture;
        QPoint inLabel;
        bool onPicture;
        QPoint pixel;
    };
    const QSize image(1280, 720);
    const Case cases[] = {
        {{900, 700}, {900, 506}, {450, 350}, true, {640, 360}},   // picture (450, 253)
        {{900, 700}, {900, 506}, {0, 97}, true, {0, 0}},          // the picture's first pixel
        {{900, 700}, {900, 506}, {899, 602}, true, {1278, 718}},  // its last
        {{900, 700}, {900, 506}, {450, 96}, false, {}},           // the empty band above
        {{900, 700}, {900, 506}, {450, 603}, false, {}},          // and below
        {{900, 700}, {900, 506}, {900, 350}, false, {}},          // right of it
        {{900, 700}, {900, 506}, {-1, 350}, false, {}},
        {{901, 701}, {900, 506}, {0, 97}, true, {0, 0}},          // 0.5 and 97.5 truncated
        {{903, 700}, {900, 506}, {1, 97}, true, {0, 0}},          // 1.5 truncated
        // A label 3 pixels narrower than its picture: the corner is at trunc(-1.5) = -1.
        {{897, 700}, {900, 506}, {0, 97}, true, {1, 0}},
        {{897, 700}, {900, 506}, {898, 97}, true, {1278, 0}},
        {{897, 700}, {900, 506}, {899, 97}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.label.width() << "x" << c.label.height() << " at "
                                        << c.inLabel.x() << "," << c.inLabel.y());
        QPoint inPicture(-7, -7);
        ASSERT_EQ(svapp::labelToPicturePoint(c.label, c.picture, c.inLabel, &inPicture),
                  c.onPicture);
        if (!c.onPicture) {
            EXPECT_EQ(inPicture, QPoint(-7, -7));
            continue;
        }
        EXPECT_EQ(svapp::pictureToImagePoint(inPicture, c.picture, image), c.pixel);
    }
}

// Image sizes whose product with a picture position exceeds an int still map exactly.
TEST(LabelPicture, LargeImagesMapWithoutOverflow) {
    EXPECT_EQ(svapp::pictureToImagePoint({99999, 99999}, {100000, 100000}, {50000, 40000}),
              QPoint(49999, 39999));
}

}  // namespace
