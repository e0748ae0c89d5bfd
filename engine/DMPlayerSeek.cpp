// DMPlayer's seek: one engine call (a start point, from which the performance chases the channels' state)
// shared by the keys, the mouse wheel and the desktop's media controls.

#include <algorithm>

#include "engine/DMPlayer.h"
#include "platform/dmusic/loader/Segment.h"
#include "platform/dmusic/loader/SongPosition.h"

using namespace dmusic;

namespace {

// A segment that is not the real engine's (a test's) tells no tempo map: it counts at 120 beats a minute.
constexpr REFERENCE_TIME kReferencePerQuarterAtDefaultTempo = 5'000'000;

}  // namespace

const engine::SongData* DMPlayer::SongOfSegment() const {
    if (!Segment) return nullptr;
    Ref<engine::Segment> ours;
    if (failed(Segment->QueryInterface(engine::IID_Segment, ours.putVoid())) || !ours) return nullptr;
    return ours->song().get();  // the segment, held by this player, keeps the song
}

REFERENCE_TIME DMPlayer::ReferenceAtSongTime(MUSIC_TIME songTime) const {
    if (const engine::SongData* song = SongOfSegment()) return engine::SongReferenceAt(*song, songTime);
    return static_cast<REFERENCE_TIME>(std::max<MUSIC_TIME>(songTime, 0)) * kReferencePerQuarterAtDefaultTempo / DMUS_PPQ;
}

MUSIC_TIME DMPlayer::SongTimeAtSeconds(double seconds) const {
    if (const engine::SongData* song = SongOfSegment()) return engine::SongTimeAtSeconds(*song, seconds);
    const MUSIC_TIME length = std::max<MUSIC_TIME>(SegmentLength, 0);
    if (!(seconds > 0)) return 0;
    const double ticks = seconds * 1e7 * DMUS_PPQ / static_cast<double>(kReferencePerQuarterAtDefaultTempo);
    return ticks >= length ? length : static_cast<MUSIC_TIME>(ticks);
}

double DMPlayer::SongLengthSeconds() const {
    if (!SongLoaded || !Segment) return 0;
    return static_cast<double>(ReferenceAtSongTime(SegmentLength)) / 1e7;
}

bool DMPlayer::GetSongPosition(MUSIC_TIME& musicTime, REFERENCE_TIME& refTime) {
    if (!SongLoaded || !Segment) return false;
    if (PlayerState == PlayerStatePlaying) return GetPlayPosition(musicTime, refTime);
    musicTime = PlayerState == PlayerStatePaused ? MusicOffset : 0;
    refTime = PlayerState == PlayerStatePaused ? PlayedRefTime : 0;
    return true;
}

double DMPlayer::PositionSeconds() {
    MUSIC_TIME musicTime = 0;
    REFERENCE_TIME refTime = 0;
    if (!GetSongPosition(musicTime, refTime)) return 0;
    return static_cast<double>(std::max<REFERENCE_TIME>(refTime, 0)) / 1e7;
}

bool DMPlayer::Seek(MUSIC_TIME songTime) {
    if (!Initialized || !SongLoaded || !Segment) return false;
    if (PlayerState != PlayerStatePlaying && PlayerState != PlayerStatePaused) return false;
    const MUSIC_TIME length = std::max<MUSIC_TIME>(SegmentLength, 0);
    // A segment starts before its end: a seek to the end plays its last tick, and the song ends as it would.
    const MUSIC_TIME startPoint = std::clamp<MUSIC_TIME>(songTime, 0, std::max<MUSIC_TIME>(length - 1, 0));
    const bool playing = PlayerState == PlayerStatePlaying;
    if (playing && Performance) {
        Performance->Stop(nullptr, nullptr, 0, 0);
        // What the stopped play left queued (its end above all) belongs to it, not to the play from the new
        // point: an end taken afterwards would stop that one.
        DMUS_NOTIFICATION_PMSG* notification = nullptr;
        while (Performance->GetNotificationPMsg(&notification) == S_OK && notification != nullptr) {
            Performance->FreePMsg(notification);
            notification = nullptr;
        }
    }
    MusicOffset = startPoint;
    PlayedRefTime = ReferenceAtSongTime(startPoint);
    Segment->SetStartPoint(startPoint);
    SegmentState.reset();
    if (playing) {
        // Play goes on from the start point as a resume does; the performance chases the state there.
        PlayerState = PlayerStatePaused;
        Play();
    }
    return true;
}
