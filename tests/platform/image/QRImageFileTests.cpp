// Tests of scanning image files for QR codes: real PNG, JPEG and GIF files written at test time,
// decoded by Qt's image readers and scanned by ZXing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>

#include "QRFixtures.h"
#include "image/QRImageFile.h"

namespace tallykeep {
namespace {

using Case = QRImageDecoderError::Case;
using QRFixtures::drawCode128;
using QRFixtures::drawQRCode;
using QRFixtures::GrayPicture;
using testing::UnorderedElementsAre;

const std::string otpLink = "otpauth://totp/Example:alice@example.com?secret=JBSWY3DPEHPK3PXP";

std::vector<std::string> lines(std::string_view text)
{
    std::vector<std::string> result;
    std::size_t start = 0;
    for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        result.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    result.emplace_back(text.substr(start));
    return result;
}

void appendLE16(QByteArray& bytes, int value)
{
    char buffer[2];
    qToLittleEndian(static_cast<quint16>(value), buffer);
    bytes.append(buffer, 2);
}

// A GIF whose logical screen has the given size but whose only frame is one pixel: a few dozen
// bytes on disk, width * height * 4 bytes once Qt decodes it into 32-bit pixels.
QByteArray sparseGif(int width, int height)
{
    QByteArray bytes("GIF89a");
    appendLE16(bytes, width);
    appendLE16(bytes, height);
    bytes.append("\x80\x00\x00", 3); // a two-colour global table follows
    bytes.append("\x00\x00\x00\xff\xff\xff", 6);
    bytes.append('\x2c');
    for (int field : { 0, 0, 1, 1 })
        appendLE16(bytes, field);
    bytes.append('\x00');
    // LZW (minimum code size 2): clear, pixel 0, end of information; then the trailer.
    bytes.append("\x02\x02\x44\x01\x00\x3b", 6);
    return bytes;
}

class QRImageFileTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    QString writeImage(const QImage& image, const QString& name, int quality = -1) const
    {
        const QString filePath = path(name);
        EXPECT_TRUE(image.save(filePath, nullptr, quality)) << name.toStdString();
        return filePath;
    }

    QString writePicture(const GrayPicture& picture, const QString& name, int quality = -1) const
    {
        const QImage image(picture.pixels.data(), picture.width, picture.height, picture.width,
            QImage::Format_Grayscale8);
        return writeImage(image, name, quality);
    }

    QString writeBytes(const QByteArray& bytes, const QString& name) const
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    static void expectError(const QString& filePath, Case expected, const std::string& what)
    {
        try {
            const auto text = QRImageDecoder::scannedText(filePath);
            ADD_FAILURE() << what << ": returned \"" << text << "\"";
        } catch (const QRImageDecoderError& error) {
            EXPECT_EQ(error.errorCase(), expected) << what;
        }
    }

private:
    QTemporaryDir m_dir;
};

// The odd widths below give rows padded to four bytes in QImage, so a scan that ignored the row
// stride would see sheared codes.
TEST_F(QRImageFileTest, ReturnsTheLinkOfASingleCodeAloneWithoutALineFeed)
{
    GrayPicture picture(401, 333);
    drawQRCode(picture, otpLink, 70, 30, 270);

    EXPECT_EQ(QRImageDecoder::scannedText(writePicture(picture, "one.png")), otpLink);
}

TEST_F(QRImageFileTest, ReturnsOneLinePerCodeForThreeCodesInOneImage)
{
    GrayPicture picture(903, 321);
    drawQRCode(picture, "otpauth://totp/A?secret=AAAA", 20, 20, 260);
    drawQRCode(picture, "otpauth://totp/B?secret=BBBB", 320, 20, 260);
    drawQRCode(picture, "otpauth://totp/C?secret=CCCC", 620, 20, 260);

    EXPECT_THAT(lines(QRImageDecoder::scannedText(writePicture(picture, "three.png"))),
        UnorderedElementsAre("otpauth://totp/A?secret=AAAA", "otpauth://totp/B?secret=BBBB",
            "otpauth://totp/C?secret=CCCC"));
}

TEST_F(QRImageFileTest, ReturnsOnlyTheQRPayloadBesideABarcodeOfAnotherSymbology)
{
    GrayPicture picture(901, 321);
    drawCode128(picture, "CODE128-NOT-A-QR", 20, 80, 500, 160);
    drawQRCode(picture, otpLink, 600, 20, 280);

    EXPECT_EQ(QRImageDecoder::scannedText(writePicture(picture, "mixed.png")), otpLink);
}

TEST_F(QRImageFileTest, ReturnsTextThatIsNotALinkUnchangedFromAJpeg)
{
    const std::string note = "Wi-Fi: Caf\u00e9 Gr\u00fcn / password on the fridge";
    GrayPicture picture(641, 481, 230);
    drawQRCode(picture, note, 180, 100, 280);

    EXPECT_EQ(QRImageDecoder::scannedText(writePicture(picture, "note.jpg", 85)), note);
}

TEST_F(QRImageFileTest, ReadsACodeDrawnOnATransparentGround)
{
    GrayPicture modules(300, 300);
    drawQRCode(modules, otpLink, 0, 0, 300);
    QImage image(300, 300, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x)
            if (modules.pixels[y * 300 + x] == 0)
                image.setPixel(x, y, qRgba(0, 0, 0, 255));

    EXPECT_EQ(QRImageDecoder::scannedText(writeImage(image, "transparent.png")), otpLink);
}

TEST_F(QRImageFileTest, ThrowsNoQRCodeWhenNoQRCodeHoldsText)
{
    GrayPicture blank(320, 240, 180);
    expectError(writePicture(blank, "blank.png"), Case::noQRCode, "blank picture");

    GrayPicture barcode(601, 240);
    drawCode128(barcode, "CODE128-NOT-A-QR", 20, 40, 560, 160);
    expectError(writePicture(barcode, "barcode.png"), Case::noQRCode, "bar code only");

    GrayPicture binary(321, 321);
    drawQRCode(binary, std::string("\x01\x02\x03\x04\x00\x1f", 6), 20, 20, 280);
    expectError(writePicture(binary, "binary.png"), Case::noQRCode, "binary QR code");
}

TEST_F(QRImageFileTest, ThrowsUnreadableImageForFilesThatAreNotImages)
{
    expectError(writeBytes("otpauth://totp/A?secret=AAAA\n", "links.png"), Case::unreadableImage,
        "text file named .png");
    expectError(writeBytes({}, "empty.jpg"), Case::unreadableImage, "empty file");
    expectError(writeBytes(sparseGif(64, 64).left(9), "cut.gif"), Case::unreadableImage,
        "truncated header");
    expectError(path("missing.png"), Case::unreadableImage, "missing file");
    expectError(path(""), Case::unreadableImage, "directory");
}

// The small GIF shows the file itself is readable, so the large one fails on its decoded size
// alone: 9000 x 9000 in 32 bits is above the 256 MB limit, yet small enough for the scan.
TEST_F(QRImageFileTest, RefusesAnImageThatDecodesBeyondTheAllocationLimit)
{
    expectError(writeBytes(sparseGif(1000, 1000), "small.gif"), Case::noQRCode, "small GIF");
    expectError(writeBytes(sparseGif(9000, 9000), "bomb.gif"), Case::unreadableImage, "bomb");
}

} // namespace
} // namespace tallykeep
