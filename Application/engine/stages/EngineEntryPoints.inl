// The entry points and creation steps every engine declares, read inside the
// engine's struct after its State and Handle (so no include guard): the host's
// row and the templates of EngineCommon.h call them, each engine defines them
// in its folder and declares its own extras beside this.
static std::uint8_t Create(Handle& h, std::uint8_t* buffer, std::int32_t size);
static std::uint8_t Configure(Handle& h);
static std::uint8_t ProcessFrame(Handle& h, drawing::DisplayList* list);
static void ResetFrames(Handle& h);

// Creation steps.
static std::uint8_t ParseHardwareLayout(const std::uint8_t* section2, std::int32_t length, Handle& h, State& s);
static std::uint8_t ParseGeometry(const std::uint8_t* head, std::int32_t length, State& s);
static std::uint8_t ReadTableBlock(const std::uint8_t* image, std::uint32_t blockOffset, std::int32_t length, State& s);
static std::uint8_t ParseScanGroups(const std::uint8_t* data, std::int32_t length, std::uint32_t dataOffset, State& s);

// Resets and the first step of every frame.
static void ResetFrameStatus(State& s, EngineFrame& f);
static void ResetBeams(State& s);
static void AgeTracks(State& s);
