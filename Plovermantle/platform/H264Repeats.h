#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <array>
#include <memory>
#include <vector>

// Pictures that show the last picture of an H.264 stream again, made without an encoder.
//
// A still page is almost every frame of a score's movie, and an encoder spends nearly as long on a
// picture it was given before as on a new one, only to find nothing changed. The picture made here
// says just that: a P picture whose every macroblock is skipped, predicted from the last picture
// shown with no motion and no residual, so a decoder copies that picture exactly. It is a reference
// picture, so the next one can predict from it in turn and the stream's picture numbers and order
// counts go on as the encoder's would have.
//
// The maker follows the encoder's packets in decoding order, reading only their parameter sets and
// slice headers, and keeps the decoder's list of reference pictures as the stream's own marking
// rules change it. Whatever it cannot follow (fields, slice groups, long-term references, marking
// operations other than dropping one picture, timing messages the stream asks of every picture, a
// field beyond the range the standard gives it) stops it: it then makes nothing, and the caller has
// the encoder make the repeats instead.
namespace platform {

class H264Repeats {
public:
    // From the encoder's parameter sets (the codec's extra data, avcC or Annex B; empty when they
    // come in the stream). Their form decides the packets' framing once: lengths before the units
    // after an avcC record, start codes otherwise. A maker that makes nothing until it has seen a
    // picture.
    explicit H264Repeats(const QByteArray &parameterSets);
    ~H264Repeats();
    H264Repeats(H264Repeats &&) noexcept;
    H264Repeats &operator=(H264Repeats &&) noexcept;

    // One packet of the stream, in decoding order, with the place (in showing order, counted from
    // the stream's start) of the picture it holds. False once the stream goes where the maker
    // cannot follow, or a packet comes in another framing than the parameter sets gave.
    bool follow(const uint8_t *data, size_t size, qint64 place);

    // How the repeats' slices are coded; any of them gives the same pictures.
    struct SliceForm {
        int qpDelta = 0;      // from the picture parameter set's initial quantiser
        int cabacInitIdc = 0; // 0 to 2
    };

    // One more showing of the last picture shown, as a packet in the form of the stream's own (a
    // start code or a length before each unit), its place the one after that picture's. Empty when
    // none can be made: no picture seen yet, or the stream went where the maker cannot follow.
    QByteArray next(SliceForm form);
    QByteArray next() { return next(SliceForm{0, 0}); }

    bool usable() const;

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace platform
