/* Resource numbers, shared by the resource script and the window (plain
   macros, since the resource compiler reads this file too). */
#define IDB_REFRESH 10
/* The application's icon, in the version resource both programs carry
   (packaging/windows/version.rc.in). */
#define IDI_NORVANE 1
