// A picture drawn centred in a label: the size it is drawn at, and the source-image pixel
// under a position of the label.
//
// Sizes and positions are integer pixels: label positions in the label's own coordinates
// (top-left corner (0, 0)), picture positions from the picture's top-left pixel, image pixels
// in the source image that the picture shows scaled.
#ifndef SV_APP_LABELPICTURE_H
#define SV_APP_LABELPICTURE_H

#include <QPoint>
#include <QSize>

namespace svapp {

// The size an image of imageSize (width > 0) is drawn at on a label of labelSize: the
// image's width capped at the label's (never enlarged), the height from the image's aspect
// in integer arithmetic capped at the label's (the picture is then stretched).
QSize fittedPictureSize(const QSize& imageSize, const QSize& labelSize);

// The picture position under a label position: true with *inPicture when it lies on the
// picture, which is centred in the label with its top-left corner at
// trunc((label - picture) * 0.5) on each axis (truncated toward zero); false off it.
bool labelToPicturePoint(const QSize& labelSize, const QSize& pictureSize,
                         const QPoint& inLabel, QPoint* inPicture);

// The source-image pixel of a picture position: image * position / picture on each axis in
// integer division (truncated). pictureSize must not be empty.
QPoint pictureToImagePoint(const QPoint& inPicture, const QSize& pictureSize,
                           const QSize& imageSize);

}  // namespace svapp

#endif  // SV_APP_LABELPICTURE_H
