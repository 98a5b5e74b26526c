"""Plain Python transcriptions of the strategy's steps, used as oracles in differential tests."""
