#pragma once
// A recorder_run from its command to its start tick: first its script waits for its demo to launch,
// then the demo plays up to the start tick. Until then another recorder_run would take the script from
// it, and is refused. What the start tick needs that the script's text cannot carry is kept here: the
// text has no quotes, so a player name with blanks would reach recorder_spec cut at its first blank.
#include <string>

namespace kv::recorder {

struct PendingRun {
    std::string demo;  // the demo file the script was written for
    std::string file;  // what the start tick records, ".mp4" ensured
    std::string player;  // whom the start tick spectates, whole; empty for nobody
    bool launched = false;  // its demo plays with the script, and the start tick has not come
};

}  // namespace kv::recorder
