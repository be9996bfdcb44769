/* The decode anchor: the opencore library alone decoding a whole AMR file held in memory.
 * Prints "<audio seconds> <decode seconds>". */
#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrwb/dec_if.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Speech bytes after the one-byte frame header, by frame type 0 to 15. A zero makes the loop step
   over the header alone; narrowband type 7 takes 1 + 31 = 32 bytes. */
static const int nbSizes[16] = {12, 13, 15, 17, 19, 20, 26, 31, 5, 6, 5, 5, 0, 0, 0, 0};
static const int wbSizes[16] = {17, 23, 32, 36, 40, 46, 50, 58, 60, 5, 0, 0, 0, 0, 0, 0};

static double nowS(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: opencoredecode FILE.amr\n");
        return 2;
    }
    FILE *f = fopen(argv[1], "rb");
    if (!f)
        return 1;
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    unsigned char *data = malloc(size + 64);
    if (fread(data, 1, size, f) != (size_t)size)
        return 1;
    /* A decoder that reads a little past the last frame meets zeros here. */
    memset(data + size, 0, 64);
    fclose(f);

    int wide = size >= 9 && memcmp(data, "#!AMR-WB\n", 9) == 0;
    long pos = wide ? 9 : 6;
    /* Room for 20 ms at 16 kHz; narrowband fills only 160 of these. */
    short pcm[320];
    long frames = 0;
    double start = nowS();
    void *state = wide ? D_IF_init() : Decoder_Interface_init();
    while (pos < size) {
        /* The type sits in bits 3 to 6 of the header: 0x3C gives 7. */
        int type = (data[pos] >> 3) & 15;
        int next = pos + 1 + (wide ? wbSizes : nbSizes)[type];
        /* A frame cut short by the file's end is neither decoded nor counted. */
        if (next > size)
            break;
        if (wide)
            D_IF_decode(state, data + pos, pcm, 0);
        else
            Decoder_Interface_Decode(state, data + pos, pcm, 0);
        pos = next;
        ++frames;
    }
    if (wide)
        D_IF_exit(state);
    else
        Decoder_Interface_exit(state);
    double took = nowS() - start;
    /* 20 ms a frame, so 500 frames print 10.000. */
    printf("%.3f %.6f\n", frames * 0.02, took);
    free(data);
    return 0;
}
