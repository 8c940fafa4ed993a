// Tests of the QR scan over luminance pixels: which codes count, in what form their texts come
// back, and how malformed pixel buffers are refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "QRFixtures.h"
#include "otp/QRImageDecoder.h"

namespace tallykeep {
namespace {

using QRFixtures::drawCode128;
using QRFixtures::drawQRCode;
using QRFixtures::GrayPicture;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

// This text stands for the one code that must still be found when a barcode, a binary code or
// pixels outside the view share the picture with it.
const std::string otpLink = "otpauth://totp/Example:alice@example.com?secret=JBFHX9CSUMMI2IFV";

TEST(QRImageDecoderTest, ReturnsThePayloadOfASingleCodeUnchanged)
{
    // These payloads hold percent escapes, characters outside ASCII and a line break. A decoder
    // that unescaped, trimmed or re-encoded the text would return something different and fail the
    // comparison.
    const std::vector<std::string> payloads = {
        otpLink,
        "otpauth-migration://offline?data=CjEKCkhlbGxvId6tvu8SGA%3D%3D",
        "Just a note, no link",
        "Gr\u00fc\u00dfe \u2713 \u65e5\u672c",
        "first line\nsecond line",
    };
    for (const auto& payload : payloads) {
        // Each payload gets a new picture, because ElementsAre accepts exactly one result and a
        // code left from the previous round would be found as well.
        GrayPicture picture(400, 300);
        drawQRCode(picture, payload, 60, 20, 260);
        EXPECT_THAT(QRImageDecoder::qrPayloads(picture.luminance()), ElementsAre(payload));
    }
}

TEST(QRImageDecoderTest, ReturnsEveryQRCodeInThePicture)
{
    GrayPicture picture(900, 320);
    drawQRCode(picture, "otpauth://totp/A?secret=AAAA", 20, 20, 260);
    drawQRCode(picture, "otpauth://totp/B?secret=BBBB", 320, 20, 260);
    drawQRCode(picture, "otpauth://totp/C?secret=CCCC", 620, 20, 260);

    // The order in which the scan returns the codes is left open, but a missing, repeated or extra
    // text still fails.
    EXPECT_THAT(QRImageDecoder::qrPayloads(picture.luminance()),
        UnorderedElementsAre("otpauth://totp/A?secret=AAAA", "otpauth://totp/B?secret=BBBB",
            "otpauth://totp/C?secret=CCCC"));
}

TEST(QRImageDecoderTest, IgnoresBarcodesOfOtherSymbologies)
{
    GrayPicture picture(900, 320);
    // The barcode is scanned alone first, so the empty result shows that it was left out. The
    // second scan adds a QR code to the same picture and shows that the barcode does not stop the
    // search either.
    drawCode128(picture, "CODE128-NOT-A-QR", 20, 60, 500, 160);
    EXPECT_THAT(QRImageDecoder::qrPayloads(picture.luminance()), IsEmpty());

    drawQRCode(picture, otpLink, 600, 20, 280);
    EXPECT_THAT(QRImageDecoder::qrPayloads(picture.luminance()), ElementsAre(otpLink));
}

// Control bytes without a text encoding make ZXing classify the content as binary.
TEST(QRImageDecoderTest, SkipsQRCodesWhoseContentIsNotText)
{
    // The length is given because the content holds a zero byte. Built from the literal alone, the
    // string would end there and keep 4 of the 6 bytes.
    const std::string binary("\x01\x02\x03\x04\x00\x1f", 6);
    GrayPicture picture(700, 320);
    drawQRCode(picture, binary, 20, 20, 280);
    EXPECT_THAT(QRImageDecoder::qrPayloads(picture.luminance()), IsEmpty());

    // A code that is skipped must not end the scan: with the binary code still in the picture, the
    // readable one beside it is returned.
    drawQRCode(picture, otpLink, 380, 20, 280);
    EXPECT_THAT(QRImageDecoder::qrPayloads(picture.luminance()), ElementsAre(otpLink));
}

TEST(QRImageDecoderTest, FindsNothingInAPictureWithoutCodes)
{
    GrayPicture picture(640, 480, 200);
    // The pattern rises by 7 from pixel to pixel and wraps at 256: in the top row x = 36 gives 252
    // and x = 37 gives 259 % 256 = 3. The picture therefore has many sharp edges, but no code.
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            picture.pixels[y * picture.width + x]
                = static_cast<std::uint8_t>((x * 7 + y * 13) % 256);

    EXPECT_THAT(QRImageDecoder::qrPayloads(picture.luminance()), IsEmpty());
}

// A view narrower than its rows must see only its own columns.
TEST(QRImageDecoderTest, ReadsOnlyThePixelsInsideTheRowStride)
{
    GrayPicture picture(800, 320);
    drawQRCode(picture, otpLink, 420, 20, 280);
    // Both views below borrow the pixels of the one picture, so the picture has to outlive them.
    const std::span<const std::uint8_t> all = picture.pixels;

    // Each row is 800 bytes long but only its first 400 belong to this view. The code starts at
    // column 420, so finding it would mean the scan had run past the width.
    const LuminanceImage left { .pixels = all, .width = 400, .height = 320, .rowStride = 800 };
    EXPECT_THAT(QRImageDecoder::qrPayloads(left), IsEmpty());

    // Starting 400 bytes in makes column 400 the view's column 0. The span then holds 256000 - 400
    // = 255600 bytes, exactly what 319 strides of 800 and a last row of 400 need.
    const LuminanceImage right {
        .pixels = all.subspan(400), .width = 400, .height = 320, .rowStride = 800
    };
    EXPECT_THAT(QRImageDecoder::qrPayloads(right), ElementsAre(otpLink));
}

TEST(QRImageDecoderTest, RefusesMalformedPixelBuffersAsUnreadable)
{
    const std::vector<std::uint8_t> pixels(100 * 100, 255);
    const std::span<const std::uint8_t> all = pixels;
    struct Case {
        const char* name;
        LuminanceImage image;
    };
    // A buffer has to hold (height - 1) * rowStride + width bytes. With 9999 bytes, 99 * 100 + 100
    // = 10000 is one too many, and a stride of 101 asks for 99 * 101 + 100 = 10099. The stride of
    // 99 would fit the buffer, so there it is the stride itself that is refused.
    const Case cases[] = {
        { "no pixels", { .pixels = {}, .width = 0, .height = 0, .rowStride = 0 } },
        { "zero width", { .pixels = all, .width = 0, .height = 100, .rowStride = 100 } },
        { "negative height", { .pixels = all, .width = 100, .height = -1, .rowStride = 100 } },
        { "stride below width", { .pixels = all, .width = 100, .height = 10, .rowStride = 99 } },
        { "buffer one byte short",
            { .pixels = all.first(9999), .width = 100, .height = 100, .rowStride = 100 } },
        { "stride past the buffer",
            { .pixels = all, .width = 100, .height = 100, .rowStride = 101 } },
        { "more pixels than allowed",
            { .pixels = all, .width = 1 << 15, .height = 1 << 14, .rowStride = 1 << 15 } },
    };
    for (const auto& c : cases) {
        try {
            QRImageDecoder::qrPayloads(c.image);
            // This records the failure without leaving the test, so the remaining cases still run.
            // An exception of another type is not caught here and fails the test as a whole.
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const QRImageDecoderError& error) {
            EXPECT_EQ(error.errorCase(), QRImageDecoderError::Case::unreadableImage) << c.name;
        }
    }
}

TEST(QRImageDecoderTest, LastRowMayEndBeforeTheStride)
{
    // Nine full strides and one row of 50 pixels make 950 bytes. A size check of height *
    // rowStride would ask for 1000 and wrongly refuse this buffer.
    const std::vector<std::uint8_t> pixels(100 * 9 + 50, 255);
    const LuminanceImage image { .pixels = pixels, .width = 50, .height = 10, .rowStride = 100 };
    EXPECT_THAT(QRImageDecoder::qrPayloads(image), IsEmpty());
}

TEST(QRImageDecoderErrorTest, EachCaseHasItsFixedMessage)
{
    using Case = QRImageDecoderError::Case;
    const std::pair<Case, std::string> expected[] = {
        { Case::unreadableImage, "The image can\u2019t be read." },
        { Case::noQRCode, "No QR code found in the image." },
        { Case::noOTPAuthQRCode, "This QR code is not a 2FA code." },
    };
    for (const auto& [errorCase, message] : expected) {
        const QRImageDecoderError error(errorCase);
        EXPECT_EQ(error.errorCase(), errorCase);
        EXPECT_EQ(error.errorDescription(), message);
        EXPECT_STREQ(error.what(), message.c_str());
        // The two errors are built separately, so equality has to come from their case and not
        // from being the same object.
        EXPECT_EQ(error, QRImageDecoderError(errorCase));
    }
    const QRImageDecoderError noCode(Case::noQRCode);
    EXPECT_FALSE(noCode == QRImageDecoderError(Case::unreadableImage));
}

} // namespace
} // namespace tallykeep
