// skip_syncs: preloaded into a program, makes its syncs return at once
// without waiting for the disk. The benchmark uses it to show what a run
// costs besides the disk's writes, which no change to the program can
// make faster; never for a run whose files matter.
extern "C" int fsync(int) { return 0; }
extern "C" int fdatasync(int) { return 0; }
extern "C" int syncfs(int) { return 0; }
