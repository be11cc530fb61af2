// A finished program that carries no attribution slot.
int main() { return 0; }
