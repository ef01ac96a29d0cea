RESULT = 'original'
