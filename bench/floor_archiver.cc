// The last program of the floor's chain: it stands where the archiver stands
// and does nothing, so that what the chain costs is starting programs alone.
int main() { return 0; }
