"""Kazanami's art and sound generator: every picture, sound and stage file of the game is made here."""
