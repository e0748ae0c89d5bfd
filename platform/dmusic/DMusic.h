/*
 * Gives the music code the vocabulary it shares with the engine: ids, codes, flag words, plain
 * records and abstract interfaces, with no behaviour of its own. A loader turns a DMUS_OBJECTDESC
 * into a segment, and a performance plays it and answers with a segment state. The music then
 * travels as DMUS_PMSG records, which a graph stamps for one tool after another before they reach
 * a port. Notifications come back to the program as messages of the same family. Times are either
 * music ticks, which depend on the tempo, or 100 ns reference units, so callers have to know which
 * clock a value is in.
 */
#pragma once
// The music engine's interfaces, records and constants, as the program's music code calls them.
// Wide texts are UTF-16; record sizes are the sizeof of these structs.

#include <cstdint>

#include "platform/dmusic/Com.h"

namespace dmusic {

using MUSIC_TIME = std::int32_t;      // music-time ticks, DMUS_PPQ per quarter note
using REFERENCE_TIME = std::int64_t;  // 100 ns units
using WCHAR = char16_t;

// A 4/4 bar is 4 * 768 = 3072 ticks. At 120 beats per minute a quarter lasts 5,000,000 reference
// units, so one tick is about 6510 of them.
inline constexpr MUSIC_TIME DMUS_PPQ = 768;

// ---- Class ids, interface ids and parameter ids.
inline constexpr CLSID CLSID_DirectMusicPerformance{0xd2ac2881, 0xb39b, 0x11d1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xb1, 0xbd}};
inline constexpr CLSID CLSID_DirectMusicLoader{0xd2ac2892, 0xb39b, 0x11d1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xb1, 0xbd}};
inline constexpr CLSID CLSID_DirectMusicGraph{0xd2ac2884, 0xb39b, 0x11d1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xb1, 0xbd}};
inline constexpr CLSID CLSID_DirectMusicSegment{0xd2ac2882, 0xb39b, 0x11d1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xb1, 0xbd}};

// Interface ids are matched by value, all 16 bytes, in QueryInterface; one wrong digit shows up as
// E_NOINTERFACE at run time, not as a compile error.
inline constexpr IID IID_IDirectMusic{0x6536115a, 0x7b2d, 0x11d2, {0xba, 0x18, 0x00, 0x00, 0xf8, 0x75, 0xac, 0x12}};
inline constexpr IID IID_IDirectMusicPort{0x08f2d8c9, 0x37c2, 0x11d2, {0xb9, 0xf9, 0x00, 0x00, 0xf8, 0x75, 0xac, 0x12}};
inline constexpr IID IID_IDirectMusicPerformance{0x07d43d03, 0x6523, 0x11d2, {0x87, 0x1d, 0x00, 0x60, 0x08, 0x93, 0xb1, 0xbd}};
inline constexpr IID IID_IDirectMusicLoader{0x2ffaaca2, 0x5dca, 0x11d2, {0xaf, 0xa6, 0x00, 0xaa, 0x00, 0x24, 0xd8, 0xb6}};
inline constexpr IID IID_IDirectMusicObject{0xd2ac28b5, 0xb39b, 0x11d1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xb1, 0xbd}};
inline constexpr IID IID_IDirectMusicSegment{0xf96029a2, 0x4282, 0x11d2, {0x87, 0x17, 0x00, 0x60, 0x08, 0x93, 0xb1, 0xbd}};
inline constexpr IID IID_IDirectMusicSegmentState{0xa3afdcc7, 0xd3ee, 0x11d1, {0xbc, 0x8d, 0x00, 0xa0, 0xc9, 0x22, 0xe6, 0xeb}};
inline constexpr IID IID_IDirectMusicGraph{0x2befc277, 0x5497, 0x11d2, {0xbc, 0xcb, 0x00, 0xa0, 0xc9, 0x22, 0xe6, 0xeb}};
inline constexpr IID IID_IDirectMusicTool{0xd2ac28ba, 0xb39b, 0x11d1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xb1, 0xbd}};

// The notification ids serve twice: AddNotificationType subscribes with one, and
// guidNotificationType in a received message says which group its option belongs to.
inline constexpr GUID GUID_NOTIFICATION_SEGMENT{0xd2ac2899, 0xb39b, 0x11d1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xb1, 0xbd}};
inline constexpr GUID GUID_NOTIFICATION_PERFORMANCE{0x81f75bc5, 0x4e5d, 0x11d2, {0xbc, 0xc7, 0x00, 0xa0, 0xc9, 0x22, 0xe6, 0xeb}};
// Passed as the type of SetParam with the performance as param, to move a segment's instruments to
// the ports; GUID_Unload is the counterpart.
inline constexpr GUID GUID_Download{0xd2ac28a7, 0xb39b, 0x11d1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xb1, 0xbd}};
inline constexpr GUID GUID_Unload{0xd2ac28a8, 0xb39b, 0x11d1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xb1, 0xbd}};
inline constexpr GUID GUID_StandardMIDIFile{0x06621075, 0xe92e, 0x11d1, {0xa8, 0xc5, 0x00, 0xc0, 0x4f, 0xa3, 0x72, 0x6e}};
// Stands for all classes at once where a class id is asked for, as in ClearCache.
inline constexpr GUID GUID_DirectMusicAllTypes{0xd2ac2893, 0xb39b, 0x11d1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xb1, 0xbd}};

// ---- Result codes of the engine.
inline constexpr HRESULT DMUS_S_REQUEUE = 0x08781200;
// DMUS_S_REQUEUE and DMUS_S_FREE are answers of ProcessPMsg: the first sends the message on to the
// tool it is now stamped for, the second has the performance free it. Both are positive, so
// succeeded() cannot tell them from S_OK, which means that the tool has kept the message; compare
// the exact value.
inline constexpr HRESULT DMUS_S_FREE = 0x08781201;
inline constexpr HRESULT DMUS_S_END = 0x08781202;
// The error codes have the top bit set, so as a signed HRESULT they are negative and failed()
// catches them.
inline constexpr HRESULT DMUS_E_BUFFER_EMPTY = static_cast<HRESULT>(0x88781105u);
inline constexpr HRESULT DMUS_E_BUFFERNOTAVAILABLE = static_cast<HRESULT>(0x88781106u);
inline constexpr HRESULT DMUS_E_BADPATCH = static_cast<HRESULT>(0x88781114u);
inline constexpr HRESULT DMUS_E_BADDOWNLOADID = static_cast<HRESULT>(0x88781119u);
inline constexpr HRESULT DMUS_E_ALREADY_DOWNLOADED = static_cast<HRESULT>(0x88781121u);
inline constexpr HRESULT DMUS_E_UNKNOWN_PROPERTY = static_cast<HRESULT>(0x88781122u);
inline constexpr HRESULT DMUS_E_NOTMONO = static_cast<HRESULT>(0x88781125u);
inline constexpr HRESULT DMUS_E_BADARTICULATION = static_cast<HRESULT>(0x88781126u);
inline constexpr HRESULT DMUS_E_BADINSTRUMENT = static_cast<HRESULT>(0x88781127u);
inline constexpr HRESULT DMUS_E_BADWAVELINK = static_cast<HRESULT>(0x88781128u);
inline constexpr HRESULT DMUS_E_NOARTICULATION = static_cast<HRESULT>(0x88781129u);
inline constexpr HRESULT DMUS_E_NOTPCM = static_cast<HRESULT>(0x8878112Au);
inline constexpr HRESULT DMUS_E_BADWAVE = static_cast<HRESULT>(0x8878112Bu);
inline constexpr HRESULT DMUS_E_BADOFFSETTABLE = static_cast<HRESULT>(0x8878112Cu);
inline constexpr HRESULT DMUS_E_UNKNOWNDOWNLOAD = static_cast<HRESULT>(0x8878112Du);
inline constexpr HRESULT DMUS_E_NOSYNTHSINK = static_cast<HRESULT>(0x8878112Eu);
inline constexpr HRESULT DMUS_E_ALREADYOPEN = static_cast<HRESULT>(0x8878112Fu);
inline constexpr HRESULT DMUS_E_ALREADYCLOSED = static_cast<HRESULT>(0x88781130u);
inline constexpr HRESULT DMUS_E_SYNTHNOTCONFIGURED = static_cast<HRESULT>(0x88781131u);
inline constexpr HRESULT DMUS_E_NOT_FOUND = static_cast<HRESULT>(0x88781161u);
inline constexpr HRESULT DMUS_E_NOT_INIT = static_cast<HRESULT>(0x88781162u);
inline constexpr HRESULT DMUS_E_NO_MASTER_CLOCK = static_cast<HRESULT>(0x88781170u);
inline constexpr HRESULT DMUS_E_LOADER_NOCLASSID = static_cast<HRESULT>(0x88781180u);
inline constexpr HRESULT DMUS_E_LOADER_BADPATH = static_cast<HRESULT>(0x88781181u);
inline constexpr HRESULT DMUS_E_LOADER_FAILEDOPEN = static_cast<HRESULT>(0x88781182u);
inline constexpr HRESULT DMUS_E_LOADER_FORMATNOTSUPPORTED = static_cast<HRESULT>(0x88781183u);

// ---- Ports.
inline constexpr DWORD DMUS_PC_INPUTCLASS = 0;
// Port classes are plain values for dwClass, and input is 0, so compare them with == instead of
// testing a bit.
inline constexpr DWORD DMUS_PC_OUTPUTCLASS = 1;
inline constexpr DWORD DMUS_PC_DLS = 0x1;
inline constexpr DWORD DMUS_PC_EXTERNAL = 0x2;
inline constexpr DWORD DMUS_PC_SOFTWARESYNTH = 0x4;
inline constexpr DWORD DMUS_PC_GMINHARDWARE = 0x10;
inline constexpr DWORD DMUS_PC_GSINHARDWARE = 0x20;
inline constexpr DWORD DMUS_PC_XGINHARDWARE = 0x100;
// Driver types for dwType count 0, 1, 2 and are not flags, unlike the DMUS_PC_ bits of dwFlags.
inline constexpr DWORD DMUS_PORT_WINMM_DRIVER = 0;
inline constexpr DWORD DMUS_PORT_USER_MODE_SYNTH = 1;
inline constexpr DWORD DMUS_PORT_KERNEL_MODE = 2;
inline constexpr DWORD DMUS_EFFECT_NONE = 0;
inline constexpr DWORD DMUS_EFFECT_REVERB = 0x1;
inline constexpr DWORD DMUS_EFFECT_CHORUS = 0x2;
// Each of these bits in dwValidParams marks one field of DMUS_PORTPARAMS as meaningful. For 32
// voices and nothing else, set dwVoices to 32 and dwValidParams to 0x1.
inline constexpr DWORD DMUS_PORTPARAMS_VOICES = 0x1;
inline constexpr DWORD DMUS_PORTPARAMS_CHANNELGROUPS = 0x2;
inline constexpr DWORD DMUS_PORTPARAMS_AUDIOCHANNELS = 0x4;
inline constexpr DWORD DMUS_PORTPARAMS_SAMPLERATE = 0x8;
inline constexpr DWORD DMUS_PORTPARAMS_EFFECTS = 0x20;
inline constexpr DWORD DMUS_PORTPARAMS_SHARE = 0x40;

// Describes one port; guidPort is the id to hand to CreatePort. Set dwSize to the sizeof of the
// record before passing it in.
struct DMUS_PORTCAPS {
    DWORD dwSize;
    DWORD dwFlags;
    GUID guidPort;
    DWORD dwClass;
    DWORD dwType;
    DWORD dwMemorySize;
    DWORD dwMaxChannelGroups;
    DWORD dwMaxVoices;
    DWORD dwMaxAudioChannels;
    DWORD dwEffectFlags;
    WCHAR wszDescription[128];
};

// Travels both ways through CreatePort: the caller's wishes go in, and after S_FALSE the record
// shows what the port really got. Reread it before relying on a voice count or sample rate.
struct DMUS_PORTPARAMS {
    DWORD dwSize;
    DWORD dwValidParams;
    DWORD dwVoices;
    DWORD dwChannelGroups;
    DWORD dwAudioChannels;
    DWORD dwSampleRate;
    DWORD dwEffectFlags;
    BOOL fShare;
};

// ---- Loader descriptors.
inline constexpr DWORD DMUS_OBJ_OBJECT = 0x1;
// These bits in dwValidData say which fields of DMUS_OBJECTDESC count; a field filled in without
// its bit is ignored.
inline constexpr DWORD DMUS_OBJ_CLASS = 0x2;
inline constexpr DWORD DMUS_OBJ_NAME = 0x4;
inline constexpr DWORD DMUS_OBJ_CATEGORY = 0x8;
inline constexpr DWORD DMUS_OBJ_FILENAME = 0x10;
// Goes with DMUS_OBJ_FILENAME and says that wszFileName is already a path to open, not a name to
// look up in a search directory.
inline constexpr DWORD DMUS_OBJ_FULLPATH = 0x20;
inline constexpr DWORD DMUS_OBJ_URL = 0x40;
inline constexpr DWORD DMUS_OBJ_VERSION = 0x80;
inline constexpr DWORD DMUS_OBJ_DATE = 0x100;
inline constexpr DWORD DMUS_OBJ_LOADED = 0x200;
// The object is read from pbMemData and llMemLength instead of from a file.
inline constexpr DWORD DMUS_OBJ_MEMORY = 0x400;

struct DMUS_VERSION {
    DWORD dwVersionMS;
    DWORD dwVersionLS;
};
struct FILETIME {
    // The two halves form one 64-bit count of 100 ns units: (high << 32) | low.
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

// Both the search key given to a loader and the description an object gives of itself. Clear it,
// set dwSize, then fill fields together with their dwValidData bits.
struct DMUS_OBJECTDESC {
    DWORD dwSize;
    DWORD dwValidData;
    GUID guidObject;
    GUID guidClass;
    FILETIME ftDate;
    DMUS_VERSION vVersion;
    // The text arrays have a fixed size that includes the terminating zero, so a name holds at
    // most 63 UTF-16 units and a file name 259.
    WCHAR wszName[64];
    WCHAR wszCategory[64];
    WCHAR wszFileName[260];
    std::int64_t llMemLength;
    // A bare pointer: copying the record copies the address and not the bytes, so the buffer's
    // lifetime is the caller's concern.
    const BYTE* pbMemData;
    void* pStream;
};

// ---- Performance messages.
inline constexpr DWORD DMUS_PMSGT_MIDI = 0;
// The message type in dwType tells which record derived from DMUS_PMSG the pointer really leads
// to; check it before casting down.
inline constexpr DWORD DMUS_PMSGT_NOTE = 1;
inline constexpr DWORD DMUS_PMSGT_SYSEX = 2;
inline constexpr DWORD DMUS_PMSGT_NOTIFICATION = 3;
inline constexpr DWORD DMUS_PMSGT_TEMPO = 4;
inline constexpr DWORD DMUS_PMSGT_CURVE = 5;
inline constexpr DWORD DMUS_PMSGT_TIMESIG = 6;
inline constexpr DWORD DMUS_PMSGT_PATCH = 7;
inline constexpr DWORD DMUS_PMSGT_TRANSPOSE = 8;
inline constexpr DWORD DMUS_PMSGT_CHANNEL_PRIORITY = 9;
inline constexpr DWORD DMUS_PMSGT_STOP = 10;
inline constexpr DWORD DMUS_PMSGT_DIRTY = 11;
inline constexpr DWORD DMUS_PMSGT_USER = 255;

// Say which of rtTime and mtTime the sender has filled in; the performance can work out the other
// from the tempo.
inline constexpr DWORD DMUS_PMSGF_REFTIME = 0x1;
inline constexpr DWORD DMUS_PMSGF_MUSICTIME = 0x2;
// The three delivery types say when a tool gets a message: at once, somewhat ahead of its time, or
// right at its time.
inline constexpr DWORD DMUS_PMSGF_TOOL_IMMEDIATE = 0x4;
inline constexpr DWORD DMUS_PMSGF_TOOL_QUEUE = 0x8;
inline constexpr DWORD DMUS_PMSGF_TOOL_ATTIME = 0x10;
inline constexpr DWORD DMUS_PMSGF_TOOL_FLUSH = 0x20;

// Set in bFlags for a note that starts; a note message without it is a note off.
inline constexpr BYTE DMUS_NOTEF_NOTEON = 0x1;

// Declared ahead because the message records hold pointers to these interfaces, while the
// interfaces' methods take the records.
class IDirectMusicTool;
class IDirectMusicGraph;
class IDirectMusicPerformance;

// Common head of all messages. The longer records derive from it without virtual functions, so a
// DMUS_PMSG* can be cast down with static_cast once dwType is known. dwSize must cover the whole
// derived record, not just this head.
struct DMUS_PMSG {
    DWORD dwSize;
    REFERENCE_TIME rtTime;
    MUSIC_TIME mtTime;
    DWORD dwFlags;
    // A performance channel, not a MIDI channel: AssignPChannelBlock maps these in blocks of 16,
    // so 35 is block 2, channel 3.
    DWORD dwPChannel;
    DWORD dwVirtualTrackID;
    // The next stop of the message, written by StampPMsg; a null pTool means that no tool is left.
    IDirectMusicTool* pTool;
    IDirectMusicGraph* pGraph;
    DWORD dwType;
    DWORD dwVoiceID;
    DWORD dwGroupID;
    IUnknown* punkUser;
};

struct DMUS_NOTE_PMSG : DMUS_PMSG {
    // In ticks, so 384 is an eighth note whatever the tempo.
    MUSIC_TIME mtDuration;
    WORD wMusicValue;
    WORD wMeasure;
    // Signed: a note may lie before its grid position as well as after it.
    std::int16_t nOffset;
    BYTE bBeat;
    BYTE bGrid;
    BYTE bVelocity;
    BYTE bFlags;
    BYTE bTimeRange;
    BYTE bDurRange;
    BYTE bVelRange;
    BYTE bPlayModeFlags;
    BYTE bSubChordLevel;
    // The MIDI note number that sounds, while wMusicValue holds the note in the form its play mode
    // gives it.
    BYTE bMidiValue;
    std::int8_t cTranspose;
};

// A short channel message other than a note. Setting controller 7 to 100 is status 0xB0 with data
// bytes 7 and 100; messages with one data byte leave bByte2 unused.
struct DMUS_MIDI_PMSG : DMUS_PMSG {
    BYTE bStatus;
    BYTE bByte1;
    BYTE bByte2;
    BYTE bPad[1];
};

// Changes the tempo from the message's time on, and with it the relation between ticks and
// reference time.
struct DMUS_TEMPO_PMSG : DMUS_PMSG {
    double dblTempo;  // beats per minute
};

// System exclusive: dwLen data bytes follow from bData on (the message is allocated with room for them).
struct DMUS_SYSEX_PMSG : DMUS_PMSG {
    // sizeof already counts one data byte, so an allocation of sizeof(DMUS_SYSEX_PMSG) + dwLen has
    // room to spare. For the eight-byte master volume message dwLen is 8.
    DWORD dwLen;
    BYTE bData[1];
};

// Values of dwNotificationOption, to be read this way only under GUID_NOTIFICATION_SEGMENT; other
// notification types number their options on their own.
inline constexpr DWORD DMUS_NOTIFICATION_SEGSTART = 0;
inline constexpr DWORD DMUS_NOTIFICATION_SEGEND = 1;
inline constexpr DWORD DMUS_NOTIFICATION_SEGALMOSTEND = 2;
inline constexpr DWORD DMUS_NOTIFICATION_SEGLOOP = 3;
// The segment was stopped before its end, so code that waits only for DMUS_NOTIFICATION_SEGEND
// would miss it.
inline constexpr DWORD DMUS_NOTIFICATION_SEGABORT = 4;

// Handed out by GetNotificationPMsg; the receiver gives it back with FreePMsg. For segment
// notifications punkUser is the segment state concerned, which tells a late message of an earlier
// song from one of the current song.
struct DMUS_NOTIFICATION_PMSG : DMUS_PMSG {
    GUID guidNotificationType;
    DWORD dwNotificationOption;
    DWORD dwField1;
    DWORD dwField2;
};

// ---- Segment flags.
inline constexpr DWORD DMUS_SEGF_REFTIME = 0x40;
inline constexpr DWORD DMUS_SEGF_SECONDARY = 0x80;
// Start after the primary segment now playing instead of replacing it.
inline constexpr DWORD DMUS_SEGF_QUEUE = 0x100;
// Grid, beat and measure delay the start to the next such boundary.
inline constexpr DWORD DMUS_SEGF_GRID = 0x200;
inline constexpr DWORD DMUS_SEGF_BEAT = 0x400;
inline constexpr DWORD DMUS_SEGF_MEASURE = 0x800;
inline constexpr DWORD DMUS_SEGF_DEFAULT = 0x4000;
inline constexpr DWORD DMUS_SEGF_NOINVALIDATE = 0x8000;

// ---- Interfaces.
class IDirectMusicPort : public IUnknown {
public:
    virtual HRESULT Activate(BOOL active) = 0;
    virtual HRESULT GetCaps(DMUS_PORTCAPS* caps) = 0;
protected:
    // Declared in each interface, because an implicit destructor would be public and would let
    // delete compile on an interface pointer, past the reference count.
    ~IDirectMusicPort() = default;
};

// Lists and creates ports. Enumerate from index 0 while the answer is exactly S_OK: S_FALSE also
// passes succeeded(), so a loop testing that would never end.
class IDirectMusic : public IUnknown {
public:
    // S_OK and the record for a port index; S_FALSE past the last port.
    virtual HRESULT EnumPort(DWORD index, DMUS_PORTCAPS* caps) = 0;
    // S_OK or S_FALSE (parameters adjusted) both give a usable port.
    virtual HRESULT CreatePort(REFCLSID guidPort, DMUS_PORTPARAMS* params, IDirectMusicPort** port, IUnknown* outer) = 0;
protected:
    ~IDirectMusic() = default;
};

class IDirectMusicObject : public IUnknown {
public:
    virtual HRESULT GetDescriptor(DMUS_OBJECTDESC* desc) = 0;
protected:
    ~IDirectMusicObject() = default;
};

class IDirectMusicLoader : public IUnknown {
public:
    // On success the object carries a reference for the caller, so Ref::putVoid fits. The loader
    // may keep a reference of its own in its cache, and then the caller's Release alone does not
    // free the object.
    virtual HRESULT GetObject(DMUS_OBJECTDESC* desc, REFIID iid, void** object) = 0;
    virtual HRESULT SetObject(DMUS_OBJECTDESC* desc) = 0;
    // Drops the loader's cached reference to one object. It takes the IDirectMusicObject side, so
    // a segment has to be queried for that interface first.
    virtual HRESULT ReleaseObject(IDirectMusicObject* object) = 0;
    virtual HRESULT ClearCache(REFGUID classId) = 0;
protected:
    ~IDirectMusicLoader() = default;
};

class IDirectMusicSegment : public IUnknown {
public:
    virtual HRESULT GetLength(MUSIC_TIME* length) = 0;
    // Takes effect at the next PlaySegment; a segment already playing goes on from where it is.
    virtual HRESULT SetStartPoint(MUSIC_TIME start) = 0;
    virtual HRESULT GetStartPoint(MUSIC_TIME* start) = 0;
    // What param points to depends on type, and the void* hides a mismatch from the compiler.
    virtual HRESULT SetParam(REFGUID type, DWORD groupBits, DWORD index, MUSIC_TIME time, void* param) = 0;
protected:
    ~IDirectMusicSegment() = default;
};

class IDirectMusicSegmentState : public IUnknown {
public:
    // Performance time at which the segment began, while GetStartPoint is the place inside the
    // segment where it began. The position is now - start time + start point: 11536 - 10000 + 3072
    // = 4608 ticks, six quarters in.
    virtual HRESULT GetStartTime(MUSIC_TIME* start) = 0;
    virtual HRESULT GetStartPoint(MUSIC_TIME* start) = 0;
    // The segment comes with a reference that the caller must release.
    virtual HRESULT GetSegment(IDirectMusicSegment** segment) = 0;
protected:
    ~IDirectMusicSegmentState() = default;
};

class IDirectMusicGraph : public IUnknown {
public:
    // Fills in pTool with the next tool for the message (null after the last tool) and pGraph.
    virtual HRESULT StampPMsg(DMUS_PMSG* msg) = 0;
    // pchannels null and count 0: the tool sees every PChannel. index: position in the graph.
    virtual HRESULT InsertTool(IDirectMusicTool* tool, DWORD* pchannels, DWORD count, LONG index) = 0;
    virtual HRESULT RemoveTool(IDirectMusicTool* tool) = 0;
protected:
    ~IDirectMusicGraph() = default;
};

// One stage in the path of a message. ProcessPMsg usually works on the message, has its graph
// stamp it for the next tool and answers DMUS_S_REQUEUE, or DMUS_S_FREE when the message should go
// no further.
class IDirectMusicTool : public IUnknown {
public:
    virtual HRESULT Init(IDirectMusicGraph* graph) = 0;
    virtual HRESULT GetMsgDeliveryType(DWORD* deliveryType) = 0;
    // Asked before GetMediaTypes, so that the caller can provide an array of that many DWORDs; 0
    // means that the tool takes all message types.
    virtual HRESULT GetMediaTypeArraySize(DWORD* size) = 0;
    virtual HRESULT GetMediaTypes(DWORD** mediaTypes, DWORD count) = 0;
    virtual HRESULT ProcessPMsg(IDirectMusicPerformance* performance, DMUS_PMSG* msg) = 0;
    virtual HRESULT Flush(IDirectMusicPerformance* performance, DMUS_PMSG* msg, REFERENCE_TIME time) = 0;
protected:
    ~IDirectMusicTool() = default;
};

// Owns the clock, the message queue and the links to the ports. Init comes first, then ports and
// channel blocks, then PlaySegment; CloseDown comes before the final Release.
class IDirectMusicPerformance : public IUnknown {
public:
    virtual HRESULT Init(IDirectMusic** directMusic, void* directSound, void* window) = 0;
    // startTime is 64 bits wide because it holds ticks normally but reference time when flags
    // contain DMUS_SEGF_REFTIME.
    virtual HRESULT PlaySegment(IDirectMusicSegment* segment, DWORD flags, std::int64_t startTime,
                                IDirectMusicSegmentState** state) = 0;
    // No segment and no state: everything stops at once.
    virtual HRESULT Stop(IDirectMusicSegment* segment, IDirectMusicSegmentState* state, MUSIC_TIME time, DWORD flags) = 0;
    virtual HRESULT GetTime(REFERENCE_TIME* now, MUSIC_TIME* musicNow) = 0;
    // The conversion follows the tempo changes, so a result cannot be scaled by a fixed factor to
    // get another.
    virtual HRESULT MusicToReferenceTime(MUSIC_TIME time, REFERENCE_TIME* ref) = 0;
    virtual HRESULT ReferenceToMusicTime(REFERENCE_TIME ref, MUSIC_TIME* time) = 0;
    // size is that of the full derived record. A message that is never accepted by SendPMsg stays
    // the caller's and goes back through FreePMsg.
    virtual HRESULT AllocPMsg(ULONG size, DMUS_PMSG** msg) = 0;
    virtual HRESULT FreePMsg(DMUS_PMSG* msg) = 0;
    // An accepted message belongs to the performance from then on.
    virtual HRESULT SendPMsg(DMUS_PMSG* msg) = 0;
    // The event only says that something is queued, and one signal may stand for several
    // notifications, so after a wake-up call GetNotificationPMsg until it no longer answers S_OK.
    virtual HRESULT SetNotificationHandle(HANDLE event, REFERENCE_TIME minimum) = 0;
    virtual HRESULT AddNotificationType(REFGUID type) = 0;
    virtual HRESULT RemoveNotificationType(REFGUID type) = 0;
    // S_OK only when a queued notification is handed out; S_FALSE when none is queued.
    virtual HRESULT GetNotificationPMsg(DMUS_NOTIFICATION_PMSG** notification) = 0;
    virtual HRESULT SetGraph(IDirectMusicGraph* graph) = 0;
    // Adds a reference for the caller, to be released after use.
    virtual HRESULT GetGraph(IDirectMusicGraph** graph) = 0;
    virtual HRESULT AddPort(IDirectMusicPort* port) = 0;
    virtual HRESULT RemovePort(IDirectMusicPort* port) = 0;
    // Block n covers performance channels 16n to 16n + 15 and puts them on the 16 MIDI channels of
    // one channel group of the port.
    virtual HRESULT AssignPChannelBlock(DWORD block, IDirectMusicPort* port, DWORD group) = 0;
    // The program's own volume as a master volume level (0 silent to 16383 full), kept apart from the
    // master volume messages of the song: every port is told their product.
    virtual HRESULT SetMasterVolume(int level) = 0;
    virtual HRESULT CloseDown() = 0;
protected:
    ~IDirectMusicPerformance() = default;
};

}  // namespace dmusic
