/*
 * Holds the information sheet as a fixed table of records and hands it out line by line, trimmed.
 * Records gives the table as stored, with its leading blanks, and leaves the cursor alone, while
 * ReadLine strips the blanks and moves readCursor_ on. Rewind sets that cursor back to 1 for
 * another pass.
 */
#include "viewer/DocumentText.h"

#include "runtime/ErrorNumbers.h"
#include "runtime/RunTime.h"

namespace morvel {
namespace {

// No record holds a comma or a double quote: the reader would take them as item marks.
constexpr std::array<std::string_view, DocumentText::kLines> kRecords = {
    "",
    " *                    Zarbo Slot Machine                    *",
    "",
    "",
    " Zarbo  is a simulation of the number draw slot machines that",
    " stand  in  the casinos of Nevada. Such machines take nickels",
    " or  quarters  and  the newer ones take dollar coins as well.",
    " The  model and all the payoffs of this game were copied from",
    " a real one in Reno.",
    "",
    " The twenty numbers of each game are drawn strictly at random",
    " just  as they are in the real machine. Chance alone makes it",
    " hard  enough  to hit all of the numbers that you have picked",
    " so  there  is  no  need  for  the program to ever cheat you.",
    "",
    " Betting  systems do not work. Many players believe that some",
    " numbers  come  up more often than others or that a number is",
    " due  after a long dry spell. Neither is true. How many spots",
    " you  choose  to  play changes the odds of the game but which",
    " numbers you pick does not change them at all. Some counts of",
    " spots give the house a smaller edge than others do. Play the",
    " game  for  a  while and find out for yourself which count is",
    " the better one to play when you next visit a casino.",
    "",
    "",
    " This  game  was  written because the author watched players",
    " lose  their  money  by  playing too many numbers at once on",
    " each  ticket of the machine while they hoped to hit it big.",
    "",
    " The  author spent many evenings studying the machines in the",
    " casinos  to  make this one as realistic as possible. With it",
    " you  can  see how fast one can lose or win at the real thing",
    " and  whether there are better ways to play the game than the",
    " ones  that  most  players use every day at the tables of the",
    " casinos.",
    "",
    " A  second  version  of  this  game  is offered to registered",
    " users. It has no notices like this one and it keeps a record",
    " of games.",
    "",
    " This  program may be passed on and shared freely with anyone",
    " who enjoys it. Thank you for playing Zarbo.",
    "",
    " For the second version send ten dollars to the author at   -",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    " *                       Zarbo Games                        *",
    " *                 1207 Juniper Hollow Road                 *",
    " *                 Millbrook Falls NV 89555                 *",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
};

}  // namespace

const std::array<std::string_view, DocumentText::kLines>& DocumentText::Records() {
  return kRecords;
}

// An empty view is an ordinary blank line, not the end of the sheet; a full pass is 71 calls after
// Rewind, and only a further call raises the error.
std::string_view DocumentText::ReadLine() {
  // The cursor counts from 1, so 71 still reads the last record, at index 70. At 72 the index
  // would be 71, past the table, so RaiseError must not return.
  if (readCursor_ > kLines) RaiseError(kOutOfData);
  std::string_view record = kRecords[static_cast<std::size_t>(readCursor_ - 1)];
  const auto first = record.find_first_not_of(" \t\n");
  // A record without text has no first character to cut from, and substr at npos would throw, so
  // it becomes an empty view, whose data() is null.
  record = first == std::string_view::npos ? std::string_view() : record.substr(first);
  const auto last = record.find_last_not_of(' ');
  // Only the ends are trimmed, and blanks between words stay. For " casinos." first is 1, which
  // leaves "casinos."; last is then 7, so all 8 characters are kept.
  record = record.substr(0, last == std::string_view::npos ? 0 : last + 1);
  // Moves on only after the bounds check has passed, so a failed read leaves the cursor at 72 and
  // the next one fails too.
  ++readCursor_;
  return record;
}

}  // namespace morvel
