// Entry point; the run sequence arrives with the retrieval layer.
int main() { return 1; }
