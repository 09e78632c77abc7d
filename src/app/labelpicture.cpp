/*
 * Sizes an image to fit a label and maps a label position through the centred picture back to a
 * source-image pixel; the two mappings take the drawn picture's size.
 */
#include "labelpicture.h"

#include <QtGlobal>

namespace svapp {

QSize fittedPictureSize(const QSize& imageSize, const QSize& labelSize) {
    const int width = qMin(imageSize.width(), labelSize.width());
    // The product is done in 64 bits so it cannot overflow int. Example: a 1920x1080 image on a
    // 960x400 label gives width 960 and height 960*1080/1920 = 540, capped to 400.
    const int height = qMin(static_cast<int>(static_cast<qint64>(width) * imageSize.height() /
                                             imageSize.width()),
                            labelSize.height());
    return QSize(width, height);
}

bool labelToPicturePoint(const QSize& labelSize, const QSize& pictureSize,
                         const QPoint& inLabel, QPoint* inPicture) {
    // A label smaller than the picture gives a negative offset, truncated toward zero: (5 - 8) *
    // 0.5 = -1.5 becomes -1.
    const int offX = static_cast<int>((labelSize.width() - pictureSize.width()) * 0.5);
    const int offY = static_cast<int>((labelSize.height() - pictureSize.height()) * 0.5);
    const int x = inLabel.x() - offX;
    const int y = inLabel.y() - offY;
    if (x < 0 || x >= pictureSize.width() || y < 0 || y >= pictureSize.height()) return false;
    if (inPicture != nullptr) *inPicture = QPoint(x, y);
    return true;
}

QPoint pictureToImagePoint(const QPoint& inPicture, const QSize& pictureSize,
                           const QSize& imageSize) {
    // Example: a picture 960 wide over an image 1920 wide maps x 959 to 1920*959/960 = 1918.
    return QPoint(static_cast<int>(static_cast<qint64>(imageSize.width()) * inPicture.x() /
                                   pictureSize.width()),
                  static_cast<int>(static_cast<qint64>(imageSize.height()) * inPicture.y() /
                                   pictureSize.height()));
}

}  // namespace svapp
