import EObject
