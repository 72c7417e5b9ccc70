/*
 * Turns interleaved 16-bit samples into an Ogg Vorbis file in memory. Samples go to the encoder in
 * blocks of up to 1024 frames; Drain moves finished packets into the stream, and AppendPage copies
 * finished pages to the result. The three header packets come before any audio, and the end must
 * be signalled before the last flush.
 */
#include "tests/support/OggEncoder.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>

namespace
{
// Header and body lie in the stream's own buffers, which later calls reuse, so they are copied at
// once.
void AppendPage(const ogg_page& iPage, std::vector<uint8_t>& ioBytes)
{
    ioBytes.insert(ioBytes.end(), iPage.header, iPage.header + iPage.header_len);
    ioBytes.insert(ioBytes.end(), iPage.body, iPage.body + iPage.body_len);
}

// Takes every packet the encoder has ready into the stream, and every full page out of it.
void Drain(vorbis_dsp_state& ioDsp, vorbis_block& ioBlock, ogg_stream_state& ioStream,
           std::vector<uint8_t>& ioBytes)
{
    while (vorbis_analysis_blockout(&ioDsp, &ioBlock) == 1)
    {
        // No packet is asked for here because the bitrate step hands packets out afterwards.
        vorbis_analysis(&ioBlock, nullptr);
        vorbis_bitrate_addblock(&ioBlock);
        ogg_packet packet;
        while (vorbis_bitrate_flushpacket(&ioDsp, &packet))
        {
            ogg_stream_packetin(&ioStream, &packet);
            ogg_page page;
            while (ogg_stream_pageout(&ioStream, &page))
                AppendPage(page, ioBytes);
        }
    }
}
} // namespace

std::vector<uint8_t> EncodeOggVorbis(const std::vector<int16_t>& iSamples, int iChannels, int iRate,
                                     float iQuality, int iSerial)
{
    std::vector<uint8_t> bytes;
    if (iChannels < 1 || iRate <= 0)
        return bytes;
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, iChannels, iRate, iQuality) != 0)
    {
        vorbis_info_clear(&info);
        return bytes;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, iSerial);

    ogg_packet header;
    ogg_packet commentHeader;
    ogg_packet codeHeader;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codeHeader);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentHeader);
    ogg_stream_packetin(&stream, &codeHeader);
    ogg_page page;
    // Flushing puts out even a partly filled page, so the audio starts on a page of its own, as
    // Vorbis requires.
    while (ogg_stream_flush(&stream, &page))
        AppendPage(page, bytes);

    // The division drops an incomplete last frame: 5 samples in 2 channels give 2 frames.
    const size_t frames = iSamples.size() / static_cast<size_t>(iChannels);
    const size_t step = 1024;
    for (size_t start = 0; start < frames; start += step)
    {
        const size_t count = std::min(step, frames - start);
        float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(count));
        for (size_t i = 0; i < count; ++i)
            for (int channel = 0; channel < iChannels; ++channel)
                buffer[channel][i] = iSamples[(start + i) * iChannels + channel] / 32768.0f;
        vorbis_analysis_wrote(&dsp, static_cast<int>(count));
        Drain(dsp, block, stream, bytes);
    }
    // Zero samples mark the end of the input; without this the last blocks would stay in the
    // encoder.
    vorbis_analysis_wrote(&dsp, 0);
    Drain(dsp, block, stream, bytes);
    while (ogg_stream_flush(&stream, &page))
        AppendPage(page, bytes);

    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return bytes;
}
