/* Writes AMR-WB (23.85 kbit/s, no DTX) from raw 16 kHz mono s16le PCM.
 *   amrwbencode < in.raw > out.amr */
#include <stdio.h>
#include <vo-amrwbenc/enc_if.h>

int main(void)
{
    void *enc = E_IF_init();
    short pcm[320];
    unsigned char out[64];
    fwrite("#!AMR-WB\n", 1, 9, stdout);
    while (fread(pcm, sizeof(short), 320, stdin) == 320) {
        int n = E_IF_encode(enc, 8, pcm, out, 0);
        fwrite(out, 1, n, stdout);
    }
    E_IF_exit(enc);
    return 0;
}
