import { useMemo, useRef, useState } from "react";
import type { LeaseState, LinkFault, LinkSocket, LinkState, ProfileSync } from "./types";

/** The link state of one control screen, held in React state. */
export function useLinkState(): LinkState {
  const [leaseState, setLeaseState] = useState<LeaseState | null>(null);
  const [hasControlGrant, setHasControlGrant] = useState(false);
  const [hasMediaGrant, setHasMediaGrant] = useState(false);
  const [profileSync, setProfileSync] = useState<ProfileSync | null>(null);
  const [connectionEpoch, setConnectionEpoch] = useState(0);
  const [isConnected, setIsConnected] = useState(false);
  const [isConnecting, setIsConnecting] = useState(true);
  const [isTessirodOnline, setIsTessirodOnline] = useState(false);
  const [linkFault, setLinkFault] = useState<LinkFault | null>(null);
  const socketRef = useRef<LinkSocket | null>(null);
  const relinkTimerRef = useRef<ReturnType<typeof setTimeout> | null>(null);
  return useMemo(
    () => ({
      leaseState,
      setLeaseState,
      hasControlGrant,
      setHasControlGrant,
      hasMediaGrant,
      setHasMediaGrant,
      profileSync,
      setProfileSync,
      connectionEpoch,
      setConnectionEpoch,
      isConnected,
      setIsConnected,
      isConnecting,
      setIsConnecting,
      isTessirodOnline,
      setIsTessirodOnline,
      linkFault,
      setLinkFault,
      socketRef,
      relinkTimerRef,
    }),
    [
      leaseState,
      hasControlGrant,
      hasMediaGrant,
      profileSync,
      connectionEpoch,
      isConnected,
      isConnecting,
      isTessirodOnline,
      linkFault,
    ],
  );
}
