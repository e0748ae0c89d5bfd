/* FluidSynth's own MIDI file player, timed from the file to its first block of audio: how long a peer
   takes to make a song playable. Prints "load_ms: N". Used by bench/peers.sh. */
#include <fluidsynth.h>
#include <stdio.h>
#include <time.h>

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: fluid_load SOUNDFONT FILE.mid\n");
        return 2;
    }
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setint(settings, "synth.reverb.active", 0);
    fluid_settings_setint(settings, "synth.chorus.active", 0);
    fluid_synth_t* synth = new_fluid_synth(settings);
    if (fluid_synth_sfload(synth, argv[1], 1) == FLUID_FAILED) {
        fprintf(stderr, "fluid_load: cannot load %s\n", argv[1]);
        return 1;
    }
    float left[64], right[64];
    const double start = now_ms();
    fluid_player_t* player = new_fluid_player(synth);
    if (fluid_player_add(player, argv[2]) != FLUID_OK || fluid_player_play(player) != FLUID_OK) {
        fprintf(stderr, "fluid_load: cannot play %s\n", argv[2]);
        return 1;
    }
    /* The player reads the file when its first timer tick runs, inside the first rendered block. */
    fluid_synth_write_float(synth, 64, left, 0, 1, right, 0, 1);
    const double loaded = now_ms();
    printf("load_ms: %.1f\nplaying: %d\n", loaded - start, fluid_player_get_status(player) == FLUID_PLAYER_PLAYING);
    delete_fluid_player(player);
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    return 0;
}
