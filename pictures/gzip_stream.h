#pragma once
// Internal to the picture decoders: a zlib stream that reads gzip members, ended with its
// owner.

#include <zlib.h>

namespace pictavo {

class TGzipStream {
public:
    TGzipStream() { open_ = inflateInit2(&stream_, 16 + MAX_WBITS) == Z_OK; }
    ~TGzipStream() {
        if (open_) inflateEnd(&stream_);
    }
    TGzipStream(const TGzipStream&) = delete;
    TGzipStream& operator=(const TGzipStream&) = delete;

    // False when zlib could not set the stream up.
    bool Open() const { return open_; }
    z_stream& Stream() { return stream_; }

private:
    z_stream stream_{};
    bool open_ = false;
};

}  // namespace pictavo
