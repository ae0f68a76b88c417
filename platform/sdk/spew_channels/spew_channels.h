#pragma once
// How the game's console tells tier0's texts apart. tier0 hands its output function each text with
// its type; while that function runs it also answers the text's group and colour. From those this
// names the call that wrote the text (Msg, Warning, ConMsg, ConWarning, ConColorMsg, Error) and
// hands it on to one process-wide sink. For the test host and tests: the plugin writes through
// tier0 and never sees this.
#include "tier0/dbg.h"

namespace kv::sdk {

enum class SpewChannel { Msg, Warning, ConMsg, ConWarning, ConColorMsg, Error };

// The channel's name as written here ("Msg", "ConColorMsg", ...), for sinks that show it.
const char* SpewChannelName(SpewChannel channel);

// color is null unless the channel is ConColorMsg. text is the whole formatted text of one call,
// with no line break added.
using SpewChannelSink_t = void (*)(SpewChannel channel, const Color* color, const char* text);

// Makes tier0's output come here (and the "console" group print, as the engine has it) and installs
// the sink: null restores the default, which writes one line per call to stderr with the channel's
// name in front. Returns the previous sink. Call it before anything prints: until then tier0's own
// output function writes to standard output.
SpewChannelSink_t SetSpewChannelSink(SpewChannelSink_t sink);

// Called with the text of an Error after the sink has it, before tier0 ends the process; it may
// leave by an exception or end the process itself.
using ErrorHandlerFunc_t = void (*)(const char* message);
ErrorHandlerFunc_t SetErrorHandler(ErrorHandlerFunc_t handler);

}  // namespace kv::sdk
