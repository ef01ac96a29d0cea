import json, collections
class Panel:
    def describe(self):
        return json.dumps(collections.OrderedDict([('kind', 'panel'), ('w', 3)]))
