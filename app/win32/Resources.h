/* Resource numbers, shared by the resource script and the window (plain
   macros, since the resource compiler reads this file too). */
#define IDB_REFRESH 10
