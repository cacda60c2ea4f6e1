#pragma once

#include <string_view>

namespace morvel::test {

// The information sheet as its reader sees it, the 71 lines kept here once and for all: the
// oracle the viewer's own copy is held to. Line n is the n-th line of the text between the
// markers; an empty line is an empty line of the sheet.
inline constexpr std::string_view kGoldenSheet = R"sheet(

*                    Zarbo Slot Machine                    *


Zarbo  is a simulation of the number draw slot machines that
stand  in  the casinos of Nevada. Such machines take nickels
or  quarters  and  the newer ones take dollar coins as well.
The  model and all the payoffs of this game were copied from
a real one in Reno.

The twenty numbers of each game are drawn strictly at random
just  as they are in the real machine. Chance alone makes it
hard  enough  to hit all of the numbers that you have picked
so  there  is  no  need  for  the program to ever cheat you.

Betting  systems do not work. Many players believe that some
numbers  come  up more often than others or that a number is
due  after a long dry spell. Neither is true. How many spots
you  choose  to  play changes the odds of the game but which
numbers you pick does not change them at all. Some counts of
spots give the house a smaller edge than others do. Play the
game  for  a  while and find out for yourself which count is
the better one to play when you next visit a casino.


This  game  was  written because the author watched players
lose  their  money  by  playing too many numbers at once on
each  ticket of the machine while they hoped to hit it big.

The  author spent many evenings studying the machines in the
casinos  to  make this one as realistic as possible. With it
you  can  see how fast one can lose or win at the real thing
and  whether there are better ways to play the game than the
ones  that  most  players use every day at the tables of the
casinos.

A  second  version  of  this  game  is offered to registered
users. It has no notices like this one and it keeps a record
of games.

This  program may be passed on and shared freely with anyone
who enjoys it. Thank you for playing Zarbo.

For the second version send ten dollars to the author at   -











*                       Zarbo Games                        *
*                 1207 Juniper Hollow Road                 *
*                 Millbrook Falls NV 89555                 *













)sheet";

}  // namespace morvel::test
