RESULT = 'fine'
