// The runner's terminal output: what the player sees, as it changes, one line per change with the
// time since the run began, and the boot layer's log lines among them, in the order they happen.
//
//     0.02 s  status   Preparando o jogo...  [                              ]   0%
//     0.41 s  status   Baixando atualização... 1,2 / 3,0 MB  [############                  ]  40%
//     0.05 s  intro    Playing
//     2.00 s  retry    Não foi possível atualizar
//                      Não conseguimos consultar a atualização. ...
//                      [ Tentar novamente ]  Enter taps it
//     0.30 s  sound    IntroOpening
//     3.10 s  log      [Patch] Boot confirmed with patch 3
//
// A status line that only changes its numbers (the download line) is a progress update: on a
// terminal it rewrites the status line in place (which stays open until the next line), elsewhere (a file, a
// pipe) it is printed at most twice a second, and always when it reaches 100%, so that a log of the run stays
// short.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "platform/system/log.h"
#include "tools/runner/player_view.h"

namespace Quillfen::Boot::Tools {

class TerminalReport {
public:
    // `live`: the output is a terminal `columns` wide, where progress updates rewrite their line (cut
    // to the width, as a line that wrapped could not be rewritten).
    TerminalReport(std::ostream& out, bool live, int columns = 80)
        : out_(out), live_(live), columns_(columns) {}

    // Prints what changed since the last call; `seconds` is the time since the run began.
    void Show(double seconds, const PlayerView& view, std::string_view tapHint);
    // A line of the runner's own ("tap", "restart", "end", ...).
    void Note(double seconds, std::string_view kind, std::string_view text);
    // A line of the engine's log.
    void LogLine(double seconds, Platform::LogLevel level, std::string_view text);
    // Prints a progress update held back, ends a line left open by one, and flushes.
    void Flush(double seconds);

    // The status line as it reads with every digit taken out: two lines of the same shape differ
    // only in their numbers.
    static std::string Shape(std::string_view status);
    // The bar of a fraction, 30 cells wide: "[#########                     ]".
    static std::string Bar(float fraction);

private:
    void Line(double seconds, std::string_view kind, std::string_view text);
    void CloseOpenLine();

    std::ostream& out_;
    bool live_;
    int columns_;
    bool lineOpen_ = false;
    bool shownOnce_ = false;
    PlayerView shown_;
    std::string shownShape_;
    std::string pendingStatus_;  // a progress update not printed yet (not live)
    double statusPrintedAt_ = -1;
};

}  // namespace Quillfen::Boot::Tools
